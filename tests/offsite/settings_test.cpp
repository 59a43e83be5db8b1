// SPDX-License-Identifier: MIT
// [Offsite] as the window writes it through QSettings, read back without Qt; the password file;
// restic's JSON lines.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <QString>

#include "offsite/json_value.h"
#include "offsite/offsite_settings.h"
#include "offsite/offsite_support.h"

namespace tx::offsite {
namespace {

// Each repository string, with commas, quotes, semicolons, a backslash, spaces, non-ASCII letters
// or a leading @, must come back unchanged when read without Qt. The inner block destroys
// QSettings, which writes the file before it is read.
TEST(OffsiteSettings, ReadsWhatQSettingsWrote) {
    test::ScratchFolder scratch;
    const std::string ini = scratch.path() + "/tavrinex.ini";
    const QString repositories[] = {
        QStringLiteral("/media/usb/kopia"),
        QStringLiteral("rest:http://192.168.1.5:8000/sklep"),
        QStringLiteral("sftp:kasa@serwer:/kopie, \"zapas\"; 1"),
        QStringLiteral("/media/Dysk zewnętrzny/Kopie\\Łódź"),
        QStringLiteral("@dziwna"),
    };
    for (const QString& repository : repositories) {
        {
            QSettings file(QString::fromStdString(ini), QSettings::IniFormat);
            file.setValue(QStringLiteral("PARAMETERS/DATA"), QStringLiteral("/home/kasa/Tavrinex"));
            file.setValue(QStringLiteral("Offsite/Enabled"), 1);
            file.setValue(QStringLiteral("Offsite/Repository"), repository);
            file.setValue(QStringLiteral("Offsite/TimeLimit"), 45);
        }
        const OffsiteSettings s = read_offsite_settings(ini);
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.repository, repository.toStdString());
        EXPECT_EQ(s.time_limit_minutes, 45);
        // The data folder comes from PARAMETERS/DATA, outside the Offsite group.
        EXPECT_EQ(s.data_folder, "/home/kasa/Tavrinex");
    }
}

// A missing file gives defaults. Then a non-numeric Enabled reads as off, a TimeLimit of 0 falls
// back to kDefaultTimeLimitMinutes, and a missing Repository stays empty.
TEST(OffsiteSettings, MissingOrBadKeysGiveDefaults) {
    test::ScratchFolder scratch;
    const std::string ini = scratch.path() + "/tavrinex.ini";
    EXPECT_FALSE(read_offsite_settings(ini).enabled);
    test::write_text(ini, "[Offsite]\nEnabled=tak\nTimeLimit=0\n");
    const OffsiteSettings s = read_offsite_settings(ini);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.time_limit_minutes, kDefaultTimeLimitMinutes);
    EXPECT_TRUE(s.repository.empty());
}

// Two new passwords are 32 characters each and differ. The second write replaces the first whole
// and keeps mode 0600.
TEST(OffsiteSettings, PasswordFileIsOwnerOnlyAndReplacedWhole) {
    test::ScratchFolder scratch;
    const std::string path = scratch.path() + "/offsite-password";
    const std::string a = new_password();
    const std::string b = new_password();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    ASSERT_EQ(write_password_file(path, a), 0);
    ASSERT_EQ(write_password_file(path, b), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_password_file(path), b);
    // host() is the work folder's last name; a trailing slash is ignored.
    EXPECT_EQ(WorkFolder{"/home/kasa/.local/share/tavrinex/kasa2/"}.host(), "kasa2");
}

TEST(OffsiteJson, ResticLines) {
    const auto summary = parse_json(
        R"({"message_type":"summary","files_new":2,"files_changed":0,"data_added":1857,)"
        R"("total_duration":0.26,"snapshot_id":"a1812882","x":[true,null,{"y":"\u0141\n"}]})");
    ASSERT_TRUE(summary);
    EXPECT_EQ((*summary)["message_type"].string_or(), "summary");
    EXPECT_EQ((*summary)["files_new"].count_or(), 2u);
    EXPECT_EQ((*summary)["data_added"].count_or(), 1857u);
    EXPECT_EQ((*summary)["snapshot_id"].string_or(), "a1812882");
    EXPECT_EQ((*summary)["x"].items.at(2)["y"].string_or(), "Ł\n");
    EXPECT_EQ((*summary)["absent"].count_or(7), 7u);
    // Rejected inputs: empty input, unclosed or empty values, a trailing comma, text after the
    // value, and an unknown escape.
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "\"\\q\""})
        EXPECT_FALSE(parse_json(bad)) << bad;
}

}  // namespace
}  // namespace tx::offsite
