// SPDX-License-Identifier: MIT
#pragma once
// "Zapis na dysk CD": the report file staged in a folder of its own under the user's data folder
// and written to a recordable disc with xorriso. Runs for minutes on a real drive, so the window
// calls it on a worker thread; it touches nothing but its files and the xorriso processes.

#include <QString>

namespace tx::app {

// Outcomes of a burn; 0 is success.
namespace cd_result {
inline constexpr int kOk = 0;
inline constexpr int kNoStagingFolder = -1;
inline constexpr int kStagingFailed = -2;     // the report could not be copied there
inline constexpr int kBurnerNotStarted = -3;  // xorriso is there but does not start
inline constexpr int kDriveQueryFailed = -4;  // the drive listing failed
inline constexpr int kDriveUnusable = -5;     // a drive is listed that cannot be written
inline constexpr int kBurnFailed = -6;
inline constexpr int kNoRecorder = -7;
inline constexpr int kNoBurner = -8;  // no xorriso on the PATH
}  // namespace cd_result

// How long the drive listing may take before it counts as failed.
inline constexpr int kDriveListingLimitMs = 120 * 1000;

// The staging folder under the user's data folder; empty when there is none.
QString cd_staging_folder();

// Empties the staging folder, copies the report there under its own name, finds the first
// recordable drive and writes the staged file to its disc, adding to what the disc holds.
// The staging folder is empty again afterwards, whatever happened.
int burn_report_to_cd(const QString& report_file, const QString& staging_folder);

// The device path of the first drive in "xorriso -devices" output: kNoRecorder when none is
// listed, kDriveUnusable when it has no path or the user may not write it.
struct ListedDrive {
    int result = cd_result::kOk;
    QString device;
};
ListedDrive first_recorder(const QByteArray& listing);

struct CdMessage {
    QString caption;
    QString text;
    bool error = false;  // an error icon, else an information icon
};

// The message that ends a burn.
CdMessage cd_burn_message(int result);

}  // namespace tx::app
