// SPDX-License-Identifier: MIT
#include "app/range_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "app/placed_widget.h"
#include "app/work_files.h"

namespace tx::app {

namespace {

// The dialog has a fixed layout. Each report kind has its own row, 36 pixels apart, and the from
// and to fields sit in two columns at the same x on every row.
constexpr int kWidth = 600, kHeight = 356;
constexpr int kRowHeight = 36, kFirstRow = 14;
constexpr int kFromX = 310, kToLabelX = 432, kToX = 460, kFieldWidth = 116;

int row_y(int kind) {
    // Kinds count from 1. For example, kind 1 sits at y 14 and kind 3 at 14 + 2 × 36 = 86; the
    // report-type group uses 9, giving 302.
    return kFirstRow + (kind - 1) * kRowHeight;
}

QDateEdit* date_field(QWidget* parent, const char* name, int x, int kind) {
    // The date is shown day first, as dd.MM.yyyy, with a calendar that drops down.
    auto* d = make<QDateEdit>(parent, name, x, row_y(kind), kFieldWidth, 26);
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    return d;
}

QSpinBox* number_field(QWidget* parent, const char* name, int x, int kind) {
    auto* s = make<QSpinBox>(parent, name, x, row_y(kind), kFieldWidth, 26);
    // Every from and to number field shares the same bounds, kFirstNumber to kLastNumber.
    s->setRange(kFirstNumber, kLastNumber);
    return s;
}

void to_label(QWidget* parent, int kind) {
    auto* l = make<QLabel>(parent, "", kToLabelX, row_y(kind), 28, 26);
    l->setText(QStringLiteral("DO"));
}

// Both the main Return key and the keypad Enter count as Enter. Only key presses qualify, so a key
// release never triggers it.
bool is_enter(const QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// end_allowed_ defaults to allowing and end_ defaults to doing nothing, so closing works before
// set_ending is called. The controls must exist before they are connected, and show_range comes
// last to fill them from the initial range.
TfZakresRaportow::TfZakresRaportow(const QDate& today, QWidget* parent)
    : QDialog(parent),
      range_(ReportRange::at_start(today)),
      end_allowed_([] { return true; }),
      end_([] {}) {
    setObjectName(QStringLiteral("fZakresRaportow"));
    setWindowTitle(QStringLiteral("ZAKRES RAPORTOW OKRESOWYCH"));
    setFixedSize(kWidth, kHeight);
    create_controls();
    connect_controls();
    show_range();
}

void TfZakresRaportow::create_controls() {
    // Button ids are the report kinds themselves. kinds_->button(kind) and idClicked therefore map
    // straight onto ReportRange's kind.
    kinds_ = new QButtonGroup(this);
    auto choice = [this](const char* name, const char* caption, int kind) {
        // Each radio button ends 24 pixels short of the from column, so its caption never runs
        // under the fields.
        auto* b = make<QRadioButton>(this, name, 16, row_y(kind), kFromX - 24, 26);
        b->setText(QString::fromUtf8(caption));
        kinds_->addButton(b, kind);
        return b;
    };
    using namespace report_kind;
    rbMiesieczny = choice("rbMiesieczny", "1. MIESIECZNY ZA", kMonthly);
    rbWedlugDat = choice("rbWedlugDat", "2. WG DAT OD", kByDates);
    rbWgNumerow = choice("rbWgNumerow", "3. WEDLUG NUMEROW OD", kByNumbers);
    rgMiesiecznyPoprzedni =
        choice("rgMiesiecznyPoprzedni", "4. ZA MIESIAC POPRZEDNI", kPreviousMonth);
    rbMiesiecznyBiezacy = choice("rbMiesiecznyBiezacy", "5. ZA MIESIAC BIEZACY", kCurrentMonth);
    rbRozlDat = choice("rbRozlDat", "6. ROZLICZENIOWY WG DAT OD", kSettlementByDates);
    rbRozlNr = choice("rbRozlNr", "7. ROZLICZENIOWY WG NUMEROW OD", kSettlementByNumbers);
    rbRozlCalosci = choice("rbRozlCalosci", "8. ROZLICZENIOWY CALOSCI", kSettlementWhole);

    cbMiesiac = make<QComboBox>(this, "cbMiesiac", kFromX, row_y(kMonthly), kFieldWidth, 26);
    // Item index 0 to 11 stands for month 1 to 12; the connections and show_range both convert by
    // one.
    cbMiesiac->addItems({"Styczen", "Luty", "Marzec", "Kwiecien", "Maj", "Czerwiec", "Lipiec",
                         "Sierpien", "Wrzesien", "Pazdziernik", "Listopad", "Grudzien"});
    csRok = make<QSpinBox>(this, "csRok", kToX, row_y(kMonthly), kFieldWidth, 26);
    csRok->setRange(kFirstYear, kLastYear);
    dtOd = date_field(this, "dtOd", kFromX, kByDates);
    dtDo = date_field(this, "dtDo", kToX, kByDates);
    csOd = number_field(this, "csOd", kFromX, kByNumbers);
    csDo = number_field(this, "csDo", kToX, kByNumbers);
    dtROd = date_field(this, "dtROd", kFromX, kSettlementByDates);
    dtRDo = date_field(this, "dtRDo", kToX, kSettlementByDates);
    csROd = number_field(this, "csROd", kFromX, kSettlementByNumbers);
    csRDo = number_field(this, "csRDo", kToX, kSettlementByNumbers);
    for (int kind : {kByDates, kByNumbers, kSettlementByDates, kSettlementByNumbers})
        to_label(this, kind);

    // The report-type group is built and kept checked by show_range, but it is hidden. Its ids are
    // 0 for detailed and 1 for short.
    rgTypRaportu = make<QGroupBox>(this, "rgTypRaportu", 16, row_y(9), 300, 60);
    types_ = new QButtonGroup(rgTypRaportu);
    int id = 0;
    for (const char* item : {"raport szczegolowy", "raport skrocony"}) {
        auto* b = new QRadioButton(QString::fromLatin1(item), rgTypRaportu);
        b->setGeometry(10, 8 + 24 * id, 200, 22);
        types_->addButton(b, id++);
    }
    rgTypRaportu->hide();

    // The three buttons share a row 48 pixels above the bottom edge. Dalej is the default button.
    const int buttons_y = kHeight - 48;
    bWstecz = make<QPushButton>(this, "bWstecz", 16, buttons_y, 120, 32);
    bWstecz->setText(QStringLiteral("&Wstecz"));
    dDalej = make<QPushButton>(this, "dDalej", kWidth - 272, buttons_y, 120, 32);
    dDalej->setText(QStringLiteral("&Dalej"));
    dDalej->setDefault(true);
    bZakoncz = make<QPushButton>(this, "bZakoncz", kWidth - 136, buttons_y, 120, 32);
    bZakoncz->setText(QStringLiteral("&Zakoncz"));

    // The dialog filters every range field's events. Focus, key release and Enter there are
    // handled in eventFilter below.
    for (QWidget* w : std::initializer_list<QWidget*>{cbMiesiac, csRok, dtOd, dtDo, csOd, csDo,
                                                      dtROd, dtRDo, csROd, csRDo})
        w->installEventFilter(this);
}

void TfZakresRaportow::connect_controls() {
    // Every change goes into the range, chooses the control's kind and shows the outcome.
    auto changed = [this](auto* sender, auto signal, int kind, auto apply) {
        connect(sender, signal, this, [this, kind, apply](auto value) {
            apply(value);
            select(kind);
        });
    };
    using namespace report_kind;
    // The lambdas hold r by reference to the member range_, which lives as long as the dialog and
    // its connections.
    ReportRange& r = range_;
    changed(cbMiesiac, &QComboBox::currentIndexChanged, kMonthly,
            [&r](int index) { r.month = index + 1; });
    changed(csRok, &QSpinBox::valueChanged, kMonthly, [&r](int year) { r.year = year; });
    // The from-dates go through ReportRange's setters, while the to-dates are assigned directly.
    // The redisplay that follows shows whatever the setter left in the range.
    changed(dtOd, &QDateEdit::dateChanged, kByDates, [&r](QDate d) { r.set_date_from(d); });
    changed(dtDo, &QDateEdit::dateChanged, kByDates, [&r](QDate d) { r.date_to = d; });
    changed(csOd, &QSpinBox::valueChanged, kByNumbers, [&r](int n) { r.number_from = n; });
    changed(csDo, &QSpinBox::valueChanged, kByNumbers, [&r](int n) { r.number_to = n; });
    changed(dtROd, &QDateEdit::dateChanged, kSettlementByDates,
            [&r](QDate d) { r.set_settlement_from(d); });
    changed(dtRDo, &QDateEdit::dateChanged, kSettlementByDates,
            [&r](QDate d) { r.settlement_to = d; });
    changed(csROd, &QSpinBox::valueChanged, kSettlementByNumbers,
            [&r](int n) { r.settlement_number_from = n; });
    changed(csRDo, &QSpinBox::valueChanged, kSettlementByNumbers,
            [&r](int n) { r.settlement_number_to = n; });
    connect(kinds_, &QButtonGroup::idClicked, this, &TfZakresRaportow::select);
    // Only id 1, the short report, sets short_report; id 0 clears it.
    connect(types_, &QButtonGroup::idClicked, this,
            [this](int id) { range_.short_report = id == 1; });
    connect(dDalej, &QPushButton::clicked, this, &TfZakresRaportow::dDalejClick);
    connect(bWstecz, &QPushButton::clicked, this, &TfZakresRaportow::bWsteczClick);
    connect(bZakoncz, &QPushButton::clicked, this, &TfZakresRaportow::bZakonczClick);
}

void TfZakresRaportow::select(int kind) {
    // The range changes first and the display follows, so the checked radio button always comes
    // from range_.kind.
    range_.select(kind);
    show_range();
}

void TfZakresRaportow::show_range() {
    const ReportRange& r = range_;
    // The blockers live until the function returns. None of the set calls below emits a change
    // back into range_ or select().
    const QSignalBlocker blockers[] = {QSignalBlocker(cbMiesiac), QSignalBlocker(csRok),
                                       QSignalBlocker(dtOd),      QSignalBlocker(dtDo),
                                       QSignalBlocker(csOd),      QSignalBlocker(csDo),
                                       QSignalBlocker(dtROd),     QSignalBlocker(dtRDo),
                                       QSignalBlocker(csROd),     QSignalBlocker(csRDo)};
    cbMiesiac->setCurrentIndex(r.month - 1);
    csRok->setValue(r.year);
    dtOd->setDate(r.date_from);
    dtDo->setDate(r.date_to);
    csOd->setValue(r.number_from);
    csDo->setValue(r.number_to);
    dtROd->setDate(r.settlement_from);
    dtRDo->setDate(r.settlement_to);
    csROd->setValue(r.settlement_number_from);
    csRDo->setValue(r.settlement_number_to);
    // r.kind must be one of the eight ids given in create_controls, or button() finds no button.
    kinds_->button(r.kind)->setChecked(true);
    types_->button(r.short_report ? 1 : 0)->setChecked(true);
    // The settlement choices and their four fields are enabled only while the device allows
    // settlements.
    for (QWidget* w : std::initializer_list<QWidget*>{rbRozlDat, rbRozlNr, rbRozlCalosci, dtROd,
                                                      dtRDo, csROd, csRDo})
        w->setEnabled(r.settlements);
}

bool TfZakresRaportow::eventFilter(QObject* watched, QEvent* e) {
    using namespace report_kind;
    if (e->type() == QEvent::FocusIn) {
        // csDo's to-number is raised before the kind is selected, because select() redisplays and
        // must show the raised value.
        if (watched == csDo) range_.raise_number_to();
        if (watched == cbMiesiac || watched == csRok) select(kMonthly);
        if (watched == dtOd || watched == dtDo) select(kByDates);
        if (watched == csOd || watched == csDo) select(kByNumbers);
        if (watched == dtROd || watched == dtRDo) select(kSettlementByDates);
        if (watched == csROd || watched == csRDo) select(kSettlementByNumbers);
    } else if (e->type() == QEvent::KeyRelease && (watched == csOd || watched == csROd)) {
        range_.raise_settlement_number_to();
        show_range();
    } else if (is_enter(e) && (watched == csDo || watched == csRDo)) {
        // Enter in a to-number field acts as Dalej. Returning true stops the key there, so it does
        // not also go on to the dialog.
        dDalejClick();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TfZakresRaportow::set_device(const QString& unique_number, bool settlements) {
    // The unique number is kept only to name the report file in dDalejClick.
    unique_number_ = unique_number;
    range_.set_settlements(settlements);
    show_range();
}

void TfZakresRaportow::set_ending(std::function<bool()> allowed, std::function<void()> end) {
    end_allowed_ = std::move(allowed);
    end_ = std::move(end);
}

void TfZakresRaportow::dDalejClick() {
    hide();
    // The dialog hides before emitting, so a receiver can open the next window over it. Title and
    // file name come from the range as it stands.
    Q_EMIT reportChosen(range_.title(), range_.file_name(unique_number_));
}

void TfZakresRaportow::bWsteczClick() {
    hide();
    Q_EMIT backRequested();
}

void TfZakresRaportow::bZakonczClick() {
    end_program();
}

bool TfZakresRaportow::end_program() {
    // When ending is refused, nothing is deleted and false tells closeEvent to keep the window.
    if (!end_allowed_()) return false;
    // The text files are deleted before end_ runs.
    delete_text_files();
    end_();
    return true;
}

void TfZakresRaportow::closeEvent(QCloseEvent* e) {
    // The window closes only when the program was allowed to end.
    if (end_program())
        e->accept();
    else
        e->ignore();
}

void TfZakresRaportow::reject() {
    // Escape ends the program, as Zakoncz does, instead of just hiding the dialog, and refused
    // ending leaves it open.
    bZakonczClick();
}

}  // namespace tx::app
