// SPDX-License-Identifier: MIT
#include "app/report_range.h"

namespace tx::app {

namespace {

// Zero-pads to at least two digits, so 3 gives "03"; a wider number such as 123 keeps all of its
// digits.
QString two_digits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Zero-pads to at least four digits, so 2016 stays "2016" and 7 becomes "0007".
QString four_digits(int n) {
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// "DD.MM.YYYYr."
QString title_date(const QDate& d) {
    // The date of 5 March 2016 gives "05.03.2016r.".
    return two_digits(d.day()) + u'.' + two_digits(d.month()) + u'.' + four_digits(d.year()) +
           QStringLiteral("r.");
}

// "YYYYMMDD"
QString name_date(const QDate& d) {
    // The date of 5 March 2016 gives "20160305".
    return four_digits(d.year()) + two_digits(d.month()) + two_digits(d.day());
}

// The part of the title and of the file name that the kind adds.
struct RangeText {
    QString title;
    QString name;
};

// For 1 to 31 March 2016 the name part is "20160301-20160331", and the title gets both dates in
// the "DD.MM.YYYYr." form joined by " DO ".
RangeText dates(const QString& title, const QDate& from, const QDate& to) {
    return {title + title_date(from) + QStringLiteral(" DO ") + title_date(to),
            name_date(from) + u'-' + name_date(to)};
}

// The numbers are not padded: 3 and 12 give the title ending "3 DO RAPORTU 12" and the name part
// "3-12".
RangeText numbers(const QString& title, int from, int to) {
    return {title + QString::number(from) + QStringLiteral(" DO RAPORTU ") + QString::number(to),
            QString::number(from) + u'-' + QString::number(to)};
}

// Each kind reads only the fields of its own controls, so values left in the other kinds' fields
// never reach the title or the file name.
RangeText range_text(const ReportRange& r) {
    using namespace report_kind;
    switch (r.kind) {
        case kPreviousMonth:
            return {QStringLiteral("ZA MIESIĄC POPRZEDNI"), QStringLiteral("_POPRZ")};
        case kCurrentMonth:
            return {QStringLiteral("ZA MIESIĄC BIEŻĄCY"), QStringLiteral("_BIEZ")};
        case kMonthly:
            return {QStringLiteral("MIESIĘCZNY (") + two_digits(r.month) + u'.' +
                        four_digits(r.year) + QStringLiteral("r.)"),
                    four_digits(r.year) + two_digits(r.month)};
        case kByDates:
            return dates(QStringLiteral("WEDŁUG DAT OD "), r.date_from, r.date_to);
        case kSettlementByDates:
            return dates(QStringLiteral("ROZLICZENIOWY WEDŁUG DAT OD "), r.settlement_from,
                         r.settlement_to);
        case kByNumbers:
            return numbers(QStringLiteral("WEDŁUG NUMERÓW OD RAPORTU "), r.number_from,
                           r.number_to);
        case kSettlementByNumbers:
            return numbers(QStringLiteral("ROZLICZENIOWY WEDŁUG NUMERÓW OD RAPORTU "),
                           r.settlement_number_from, r.settlement_number_to);
        // Kind 8 and any number outside 1..8 add an empty title part and an empty name part, so
        // the name is just the unique number, the type mark and ".txt".
        default:  // the whole settlement: nothing more
            return {};
    }
}

}  // namespace

ReportRange ReportRange::at_start(const QDate& today) {
    ReportRange r;
    // January wraps to the previous year: today 15 January 2016 gives month 12 and year 2015.
    r.month = today.month() == 1 ? 12 : today.month() - 1;
    r.year = today.month() == 1 ? today.year() - 1 : today.year();
    // A two-digit year such as 15 becomes 2015; the result is then clamped to 2001..2100.
    if (r.year < 2000) r.year += 2000;
    r.year = qBound(kFirstYear, r.year, kLastYear);
    // All four dates start equal, so each from/to pair begins in order.
    r.date_from = r.date_to = r.settlement_from = r.settlement_to = today;
    return r;
}

bool ReportRange::select(int k) {
    // Numbers outside 1..8 are refused and leave the current kind unchanged.
    if (k < report_kind::kFirst || k > report_kind::kLast) return false;
    if (is_settlement(k) && !settlements) return false;
    kind = k;
    return true;
}

void ReportRange::set_settlements(bool on) {
    settlements = on;
    // Keeps the rule that no settlement kind stays chosen while settlements are off.
    if (!on && is_settlement(kind)) kind = report_kind::kMonthly;
}

void ReportRange::set_date_from(const QDate& date) {
    date_from = date;
    // Only raises the "to" date; moving "from" earlier leaves "to" where it was.
    if (date_to < date_from) date_to = date_from;
}

void ReportRange::set_settlement_from(const QDate& date) {
    settlement_from = date;
    if (settlement_to < settlement_from) settlement_to = settlement_from;
}

void ReportRange::raise_number_to() {
    // With from 5 and to 3, to becomes 5; a "to" already at or above "from" is left alone.
    if (number_to < number_from) number_to = number_from;
}

void ReportRange::raise_settlement_number_to() {
    if (settlement_number_to < settlement_number_from)
        settlement_number_to = settlement_number_from;
}

QString ReportRange::title() const {
    return QStringLiteral("RAPORT ") +
           (short_report ? QStringLiteral("SKRÓCONY ") : QStringLiteral("SZCZEGÓŁOWY ")) +
           range_text(*this).title;
}

QString ReportRange::file_name(const QString& unique_number) const {
    // With unique number "ABC", a short report and the monthly kind for March 2016 this gives
    // "ABC_SKR201603.txt".
    return unique_number + (short_report ? QStringLiteral("_SKR") : QStringLiteral("_SZCZ")) +
           range_text(*this).name + QStringLiteral(".txt");
}

}  // namespace tx::app
