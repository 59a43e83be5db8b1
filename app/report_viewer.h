// SPDX-License-Identifier: MIT
#pragma once
// TfMain, the report viewer: a periodic report's text in a fixed-pitch font with its title in
// the status bar, and the commands that save it to a disk or a CD, open another saved report
// and pick the font. Writing a CD runs on the thread pool; the window stays usable meanwhile
// but does not close.

#include <QFont>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;

namespace tx::app {

// The dialogs the viewer opens; tests put their own answers in.
struct ViewerDialogs {
    // The path to save the report under (offered: `suggested` in the current folder).
    std::function<QString(QWidget*, const QString& suggested)> save_path;
    // A saved report to open.
    std::function<QString(QWidget*)> open_path;
    std::function<std::optional<QFont>(QWidget*, const QFont& current)> choose_font;
    // A Yes/No question; true for Yes.
    std::function<bool(QWidget*, const QString& caption, const QString& text)> ask;
    std::function<void(QWidget*, QMessageBox::Icon, const QString& caption, const QString& text)>
        message;
};

ViewerDialogs standard_viewer_dialogs();

inline constexpr int kSmallestFontSize = 6, kLargestFontSize = 16;

// A fixed-pitch font of 6 to 16 points.
QFont report_font(QFont font);

class TfMain : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfMain(QWidget* parent = nullptr);

    void set_dialogs(ViewerDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // Ends the program after the closing question was answered Yes.
    void set_ending(std::function<void()> end) { end_ = std::move(end); }

    // The report the range dialog chose: the title in the status bar and, when the file is in
    // the current folder, its text.
    void show_report(const QString& title, const QString& file_name);

    void Odczytaj1Click();
    void Wydruk2Click();
    void Zapis1Click();          // "Zapis na dysk CD"
    void ZapisnadyskCD1Click();  // "Zapis na dysk"
    void Ustawienia1Click();
    void Odczytzdysku1Click();
    void Wyj1Click();

    bool burning() const { return burning_; }
    QString status_text() const;
    QString report_text() const;
    bool report_shown() const;

  Q_SIGNALS:
    void mainWindowRequested();
    void cdBurnFinished(int result);

  protected:
    void closeEvent(QCloseEvent* e) override;  // FormCloseQuery
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void create_commands();
    void enable_commands(bool enabled);
    bool load(const QString& path);
    void burn_finished();
    void FormResize();

    ViewerDialogs dialogs_;
    std::function<void()> end_;
    QString report_file_;  // in the current folder
    QFont font_;
    bool commands_enabled_ = true;
    bool burning_ = false;
    QFutureWatcher<int> burn_watcher_;

    QAction *Odczytaj1, *Wydruk2, *Zapis1, *ZapisnadyskCD1, *Ustawienia1, *Odczytzdysku1, *Wyj1;
    QWidget* client_;
    QPlainTextEdit* reRaportOkresowy;
    QLabel* stOdczyt;
    QLabel* status_;
};

}  // namespace tx::app
