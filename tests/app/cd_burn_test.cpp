// SPDX-License-Identifier: MIT
// "Zapis na dysk CD" against a stand-in xorriso that plays each outcome: the result, the message
// that ends it, what reached the disc and the staging folder emptied before and after.

#include "app/cd_burn.h"

#include <QDir>
#include <QTest>

#include "app/app_test_support.h"
#include "app/cd_burn_support.h"

using namespace tx::app;
using namespace tx::app::test;

namespace {

// This message is expected for both drive-listing failures (-4 and -5); the doubled apostrophes
// are part of the expected text.
const char* const kDriveUnreadable =
    "BŁĄD ODCZYTU DANYCH NAPĘDU CD-ROM. SPRAWDŹ CZY OPCJA ''WŁĄCZ NAGRYWANIE DYSKÓW CD NA TEJ "
    "STACJI JEST WŁĄCZONA''";
// Shared by -1, -3 and -8: no staging path, an xorriso that cannot start, and no xorriso on the
// PATH.
const char* const kSystem = "BŁĄD SYSTEMU NAGRYWANIA DANYCH";

}  // namespace

class CdBurnTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void outcomes_data() {
        QTest::addColumn<QByteArray>("play");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("written") << QByteArray("ok") << 0
                                 << QStringLiteral("ZAPIS NA CD-ROM PRZEBIEGŁ PRAWIDŁOWO");
        QTest::newRow("no xorriso") << QByteArray("absent") << -8 << QString::fromUtf8(kSystem);
        QTest::newRow("xorriso does not start")
            << QByteArray("broken") << -3 << QString::fromUtf8(kSystem);
        QTest::newRow("listing fails")
            << QByteArray("list-fails") << -4 << QString::fromUtf8(kDriveUnreadable);
        QTest::newRow("drive not writable")
            << QByteArray("read-only") << -5 << QString::fromUtf8(kDriveUnreadable);
        QTest::newRow("burn fails")
            << QByteArray("burn-fails") << -6 << QStringLiteral("BŁĄD W TRAKCIE NAGRYWANIA DYSKU");
        QTest::newRow("no recorder") << QByteArray("no-drive") << -7
                                     << QStringLiteral("NIE WYKRYTO NAGRYWARKI PŁYT CDR/CD-RW");
    }
    void outcomes() {
        QFETCH(QByteArray, play);
        QFETCH(int, result);
        QFETCH(QString, text);
        InTempFolder here;
        StandInXorriso xorriso(play);
        // staging() leaves OLD.TXT in the folder, so the emptiness check after the burn shows that
        // leftovers from an earlier burn are cleared in every outcome, not just on success.
        const QString staging = xorriso.staging();
        write_all(here.file(QStringLiteral("ABC_SKR_BIEZ.txt")), "RAPORT Zażółć\n");

        QCOMPARE(burn_report_to_cd(here.file(QStringLiteral("ABC_SKR_BIEZ.txt")), staging), result);

        QVERIFY(QDir(staging).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // cd_burn_message works from the code alone; its caption and error flag depend only on
        // whether the code is zero.
        const CdMessage m = cd_burn_message(result);
        QCOMPARE(m.text, text);
        QCOMPARE(m.caption, result == 0 ? QStringLiteral("INFORMACJA") : QStringLiteral("BŁĄD"));
        QCOMPARE(m.error, result != 0);
        if (result == 0) {
            // Only the report, under its own name, to the first drive listed.
            QCOMPARE(QDir(xorriso.disc()).entryList(QDir::Files), QStringList{"ABC_SKR_BIEZ.txt"});
            QCOMPARE(read_all(xorriso.disc() + QStringLiteral("/ABC_SKR_BIEZ.txt")),
                     QByteArray("RAPORT Zażółć\n"));
            QVERIFY2(xorriso.calls().contains("-dev /dev/sr0 -map " + staging.toUtf8() + " / "),
                     xorriso.calls().constData());
        }
        QVERIFY(!QDir(xorriso.disc()).exists() || result == 0);
    }

    // An empty staging path gives -1 and a missing report gives -2; both stop before xorriso is
    // started, as the empty call log shows. Even the -2 case clears the old staging file.
    void staging_failures() {
        InTempFolder here;
        StandInXorriso xorriso("ok");
        write_all(here.file(QStringLiteral("A.txt")), "RAPORT\n");
        QCOMPARE(burn_report_to_cd(here.file(QStringLiteral("A.txt")), QString()), -1);
        const QString staging = xorriso.staging();
        QCOMPARE(burn_report_to_cd(here.file(QStringLiteral("missing.txt")), staging), -2);
        QVERIFY(QDir(staging).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(xorriso.calls(), QByteArray());
        QCOMPARE(cd_burn_message(-2).text, QStringLiteral("BŁĄD PRZYGOTOWYWANIA DANYCH NA DYSK"));
        QCOMPARE(cd_burn_message(-1).text, QString::fromUtf8(kSystem));
        // The default staging folder is named "cd-staging".
        QVERIFY(cd_staging_folder().endsWith(QStringLiteral("/cd-staging")));
    }
};

QTEST_MAIN(CdBurnTest)
#include "cd_burn_test.moc"
