// SPDX-License-Identifier: MIT
#pragma once
// A stand-in xorriso on the PATH that plays one outcome of a burn: it lists a writable drive,
// a read-only one, none, or fails the listing; it fails the burn, or copies what it was given
// to burn into a "disc" folder, optionally after the test opens the gate.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tx::app::test {

class StandInXorriso {
  public:
    // The plays: "no-drive", "list-fails", "read-only", "burn-fails", "ok", "gated" (as "ok",
    // once `open_gate` was called); "absent" (no xorriso on the PATH) and "broken" (an xorriso
    // that cannot be started).
    explicit StandInXorriso(const QByteArray& play);
    ~StandInXorriso();
    StandInXorriso(const StandInXorriso&) = delete;
    StandInXorriso& operator=(const StandInXorriso&) = delete;

    // A fresh staging folder (under the temporary folder) with an old file in it.
    QString staging() const;
    // What the burn wrote.
    QString disc() const { return dir_.filePath(QStringLiteral("disc")); }
    // The command lines the stand-in was started with, one a line.
    QByteArray calls() const;
    // Lets a gated burn end.
    void open_gate();

  private:
    QTemporaryDir dir_;
    QByteArray saved_path_;
    int gate_ = -1;
};

}  // namespace tx::app::test
