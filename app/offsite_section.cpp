// SPDX-License-Identifier: MIT
#include "app/offsite_section.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

#include "app/offsite_step.h"
#include "app/placed_widget.h"
#include "app/work_folder.h"

namespace tx::app {

namespace {

// At most this many problems are listed under each device in the check report. With 25 problems,
// the first 20 are listed and then one line reads "... i 5 więcej". With exactly 20 problems, all
// are listed and no summary line is added.
constexpr int kProblemsShown = 20;

// Every caption is 18 pixels high. Its text is read as UTF-8 because the literals carry Polish
// letters.
QLabel* caption(QWidget* parent, const char* name, const char* text, int x, int y, int w) {
    auto* l = make<QLabel>(parent, name, x, y, w, 18);
    l->setText(QString::fromUtf8(text));
    return l;
}

// The message shown after a repository was made with a new password. The password goes into %1,
// and the window has no other place that shows it.
QString password_text(const std::string& password) {
    return QStringLiteral(
               "Repozytorium jest gotowe. Jego hasło:\n\n    %1\n\n"
               "Bez tego hasła kopii poza sklepem nie da się odczytać - nikt, także serwis, go "
               "nie odtworzy. Zapisz je teraz na papierze i przechowuj z dala od tego komputera "
               "(w sejfie, u właściciela). Program nie pokaże go ponownie.")
        .arg(QString::fromStdString(password));
}

// A failed check yields only its reason. Otherwise each device gets its check_text line, then its
// problems indented by two spaces, then a blank line and a verdict decided by all_match().
QString check_report(const offsite::CheckOutcome& check) {
    if (!check.ok())
        return QStringLiteral("Sprawdzenie niemożliwe: ") + QString::fromStdString(check.text());
    QStringList lines;
    for (const offsite::DeviceCheck& d : check.devices) {
        lines << QString::fromStdString(offsite::check_text(d));
        int shown = 0;
        for (const std::string& problem : d.problems) {
            // The pre-increment makes the 21st problem the first one cut off. The remainder is
            // counted as problems.size() - kProblemsShown.
            if (++shown > kProblemsShown) {
                lines
                    << QStringLiteral("  ... i %1 więcej").arg(d.problems.size() - kProblemsShown);
                break;
            }
            lines << QStringLiteral("  ") + QString::fromStdString(problem);
        }
    }
    // Without any device, this sentence takes the place of the per-device lines, and the verdict
    // line is still appended.
    if (check.devices.empty()) lines << QStringLiteral("Brak kopii poza sklepem do sprawdzenia.");
    lines << QString();
    lines << (check.all_match()
                  ? QStringLiteral("Kopia poza sklepem odtwarza się dokładnie do tego, co zapisano "
                                   "z urządzenia.")
                  : QStringLiteral("KOPIA POZA SKLEPEM NIE ZGADZA SIĘ z sumami kontrolnymi."));
    return lines.join(u'\n');
}

}  // namespace

// The controls sit at fixed positions inside a 566x152 box. Edits are saved as soon as they are
// made, through the connections at the end.
OffsiteSection::OffsiteSection(QWidget* page, int x, int y, QProgressBar* bar, MessageSink show,
                               std::function<bool()> busy, std::function<void(bool)> set_busy)
    : QGroupBox(page),
      bar_(bar),
      show_(std::move(show)),
      busy_(std::move(busy)),
      set_busy_(std::move(set_busy)) {
    setObjectName(QStringLiteral("GrupaKopiaPozaSklepem"));
    setTitle(QString::fromLatin1(kOffsiteCaption));
    setGeometry(x, y, 566, 152);
    cbOffsite = make<QCheckBox>(this, "cbOffsite", 12, 22, 540, 22);
    cbOffsite->setText(
        QStringLiteral("Wysyłaj zaszyfrowaną kopię (restic) po każdej udanej kopii"));
    caption(this, "lRepozytorium", "Repozytorium (folder, sftp:, rest:, s3:, rclone:)", 12, 46,
            400);
    eRepozytorium = make<QLineEdit>(this, "eRepozytorium", 12, 64, 400, 26);
    eRepozytorium->setPlaceholderText(
        QStringLiteral("/media/usb/kopia lub rest:http://serwer:8000/sklep"));
    caption(this, "lLimit", "Limit czasu", 422, 46, 130);
    csLimit = make<QSpinBox>(this, "csLimit", 422, 64, 130, 26);
    // The limit runs from 1 minute to one week: 7 * 24 * 60 = 10080 minutes.
    csLimit->setRange(1, 7 * 24 * 60);
    csLimit->setSuffix(QStringLiteral(" min"));
    eHasloRepozytorium = make<QLineEdit>(this, "eHasloRepozytorium", 12, 96, 160, 26);
    eHasloRepozytorium->setEchoMode(QLineEdit::Password);
    eHasloRepozytorium->setPlaceholderText(QStringLiteral("hasło istniejącego"));
    bPrzygotuj = make<QPushButton>(this, "bPrzygotuj", 178, 96, 170, 26);
    bPrzygotuj->setText(QStringLiteral("Przygotuj repozytorium"));
    bSprawdz = make<QPushButton>(this, "bSprawdz", 354, 96, 198, 26);
    bSprawdz->setText(QStringLiteral("Sprawdź kopię poza sklepem"));
    lStan = make<QLabel>(this, "lStan", 12, 126, 540, 20);
    // The on/off box and the repository both feed show_state(), so a change to either saves and
    // then refreshes the state line. The limit only saves, because the state line does not depend
    // on it.
    connect(cbOffsite, &QCheckBox::toggled, this, [this] {
        save();
        show_state();
    });
    connect(eRepozytorium, &QLineEdit::editingFinished, this, [this] {
        save();
        show_state();
    });
    connect(csLimit, &QSpinBox::editingFinished, this, [this] { save(); });
    connect(bPrzygotuj, &QPushButton::clicked, this, &OffsiteSection::prepareClick);
    connect(bSprawdz, &QPushButton::clicked, this, &OffsiteSection::checkClick);
}

// The blocker stops setChecked from emitting toggled, which would save back the very settings just
// read. setText and setValue do not emit editingFinished, so the other two fields need no blocker.
void OffsiteSection::load() {
    const offsite::OffsiteSettings s = offsite_settings();
    const QSignalBlocker block(cbOffsite);
    cbOffsite->setChecked(s.enabled);
    eRepozytorium->setText(QString::fromStdString(s.repository));
    csLimit->setValue(s.time_limit_minutes);
    show_state();
}

// Starts from the stored settings and overwrites only the three fields shown here. The repository
// is saved without surrounding spaces.
void OffsiteSection::save() const {
    offsite::OffsiteSettings s = offsite_settings();
    s.enabled = cbOffsite->isChecked();
    s.repository = eRepozytorium->text().trimmed().toStdString();
    s.time_limit_minutes = csLimit->value();
    save_offsite_settings(s);
}

// The checks run in a fixed order: restic missing, no repository, no password file, then on or
// off. The first problem found decides the text and its colour. "Prepared" means the work folder's
// password file reads as non-empty.
void OffsiteSection::show_state() {
    QString state;
    QString color = QStringLiteral("black");
    const bool prepared = !offsite::read_password_file(work_folder().password_file()).empty();
    if (QStandardPaths::findExecutable(QStringLiteral("restic")).isEmpty()) {
        state = QStringLiteral(
            "restic nie jest zainstalowany: sudo apt install restic. "
            "Kopia poza sklepem nie będzie robiona.");
        color = QStringLiteral("darkred");
    } else if (eRepozytorium->text().trimmed().isEmpty()) {
        state = QStringLiteral("Podaj repozytorium i naciśnij \"Przygotuj repozytorium\".");
    } else if (!prepared) {
        state = QStringLiteral("Repozytorium nie jest przygotowane.");
        color = QStringLiteral("darkred");
    } else if (cbOffsite->isChecked()) {
        state = QStringLiteral("Włączona: kopia po każdej udanej kopii karty.");
        color = QStringLiteral("darkgreen");
    } else {
        state = QStringLiteral("Wyłączona.");
    }
    lStan->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    lStan->setText(state);
}

// Static, so the window can show the same bar during the copy after a backup. The range is reset
// to 0..100 because the bar may last have been used with another range or format.
void OffsiteSection::show_progress(QProgressBar* bar, int percent) {
    bar->setRange(0, 100);
    bar->setFormat(QString::fromLatin1(kOffsiteCaption) + QStringLiteral(": %p%"));
    bar->setTextVisible(true);
    bar->setValue(percent);
    bar->show();
}

// Calls must come in pairs, true then false. The override cursor stacks, and only the false call
// hides the bar, undoes show_progress's format with resetFormat, and re-enables the controls that
// the later progress check in checkClick relies on.
void OffsiteSection::working(bool on, const QString& what) {
    set_busy_(on);
    for (QWidget* w : std::initializer_list<QWidget*>{cbOffsite, eRepozytorium, csLimit,
                                                      eHasloRepozytorium, bPrzygotuj, bSprawdz})
        w->setEnabled(!on);
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        lStan->setStyleSheet(QStringLiteral("color: black;"));
        lStan->setText(what);
    } else {
        QApplication::restoreOverrideCursor();
        bar_->hide();
        bar_->resetFormat();
        show_state();
    }
}

// Returns at once while the window's commands run. save() comes first so that the options are
// built from what is on screen.
void OffsiteSection::prepareClick() {
    if (busy_()) return;
    save();
    const offsite::Options options = offsite::options_from(work_folder(), offsite_settings());
    // The typed password is taken before working(true) disables the field.
    const std::string typed = eHasloRepozytorium->text().toStdString();
    working(true, QStringLiteral("Przygotowanie repozytorium..."));
    offsite::PrepareOutcome outcome;
    // run_offsite_on_worker returns only after the action ran, so `outcome`, captured by
    // reference, is filled when the next line runs.
    run_offsite_on_worker([&] { outcome = offsite::prepare_repository(options, typed); });
    // The typed password is cleared whatever the outcome.
    eHasloRepozytorium->clear();
    working(false, {});
    // Three results are possible: a failure with its reason, a new password shown once, or
    // confirmation that the password already stored in the work folder was accepted.
    const QString caption = QString::fromLatin1(kOffsiteCaption);
    if (!outcome.ok()) {
        show_(caption, QStringLiteral("Repozytorium nie zostało przygotowane: ") +
                           QString::fromStdString(outcome.text()));
    } else if (outcome.new_password) {
        show_(caption, password_text(outcome.password));
    } else {
        show_(caption, QStringLiteral("Repozytorium przyjęło hasło zapisane w tym folderze "
                                      "roboczym; kopia poza sklepem jest gotowa."));
    }
}

void OffsiteSection::checkClick() {
    if (busy_()) return;
    save();
    const offsite::OffsiteSettings settings = offsite_settings();
    const offsite::Options options = offsite::options_from(work_folder(), settings);
    working(true, QStringLiteral("Sprawdzanie kopii poza sklepem: odtwarzanie i porównanie z "
                                 "sumami kontrolnymi..."));
    // Reports from the worker are queued to the event loop. One that arrives after working(false)
    // has re-enabled bSprawdz is dropped, so it cannot show the bar again.
    auto progress = progress_on_this_thread([this](int p) {
        if (bSprawdz->isEnabled()) return;  // a late report after the check ended
        show_progress(bar_, p);
    });
    // An empty data folder in the settings means the default data folder, encoded as a file name.
    const std::string data = settings.data_folder.empty()
                                 ? QFile::encodeName(default_data_folder()).toStdString()
                                 : settings.data_folder;
    // The bar appears at 0% before the worker starts, and not only at the first report.
    show_progress(bar_, 0);
    offsite::CheckOutcome check;
    run_offsite_on_worker([&] { check = offsite::restore_check(options, data, progress); });
    working(false, {});
    show_(QString::fromLatin1(kOffsiteCaption), check_report(check));
}

}  // namespace tx::app
