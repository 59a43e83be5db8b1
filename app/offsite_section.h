// SPDX-License-Identifier: MIT
#pragma once
// The main window's section "Kopia poza sklepem": on/off, the repository as restic names it,
// the time limit, and the buttons that prepare the repository (showing a new password once) and
// run the restore check. Every change is saved to [Offsite] at once; the work runs on a worker.

#include <QGroupBox>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace tx::app {

class OffsiteSection : public QGroupBox {
  public:
    using MessageSink = std::function<void(const QString& caption, const QString& text)>;
    // `busy`: the window's commands are running (nothing starts then); `set_busy` turns the
    // window's commands off and on around this section's work.
    OffsiteSection(QWidget* page, int x, int y, QProgressBar* bar, MessageSink show,
                   std::function<bool()> busy, std::function<void(bool)> set_busy);

    void load();
    void prepareClick();
    void checkClick();
    // The window's bar during the copy after a backup: "Kopia poza sklepem: N%".
    static void show_progress(QProgressBar* bar, int percent);

  private:
    void save() const;
    void show_state();
    void working(bool on, const QString& what);

    QProgressBar* bar_;
    MessageSink show_;
    std::function<bool()> busy_;
    std::function<void(bool)> set_busy_;
    QCheckBox* cbOffsite;
    QLineEdit* eRepozytorium;
    QSpinBox* csLimit;
    QLineEdit* eHasloRepozytorium;
    QPushButton* bPrzygotuj;
    QPushButton* bSprawdz;
    QLabel* lStan;
};

}  // namespace tx::app
