// SPDX-License-Identifier: MIT
#pragma once
// The range of a periodic report as the range dialog holds it: eight kinds, the values of the
// range controls and the rules that keep them consistent. The report's title and the name of
// its text file follow from it.

#include <QDate>
#include <QString>

namespace tx::app {

// The report kinds, numbered as the dialog's choices are.
namespace report_kind {
inline constexpr int kMonthly = 1, kByDates = 2, kByNumbers = 3, kPreviousMonth = 4,
                     kCurrentMonth = 5, kSettlementByDates = 6, kSettlementByNumbers = 7,
                     kSettlementWhole = 8;
inline constexpr int kFirst = kMonthly, kLast = kSettlementWhole;
}  // namespace report_kind

inline constexpr int kFirstYear = 2001, kLastYear = 2100;   // csRok
inline constexpr int kFirstNumber = 1, kLastNumber = 2060;  // csOd, csDo, csROd, csRDo

struct ReportRange {
    int kind = report_kind::kMonthly;
    int month = 1;  // cbMiesiac, 1..12
    int year = kFirstYear;
    QDate date_from, date_to;                                  // dtOd, dtDo
    int number_from = 1, number_to = 1;                        // csOd, csDo
    QDate settlement_from, settlement_to;                      // dtROd, dtRDo
    int settlement_number_from = 1, settlement_number_to = 1;  // csROd, csRDo
    bool short_report = false;                                 // rgTypRaportu at "raport skrocony"
    bool settlements = true;  // kinds 6 to 8 and their controls can be chosen

    // The previous month (December of the year before in January) and today in every date.
    static ReportRange at_start(const QDate& today);

    static bool is_settlement(int kind) { return kind >= report_kind::kSettlementByDates; }

    // Chooses a kind; a settlement kind is refused while settlements are off.
    bool select(int kind);
    // Settlements off while one of them is chosen: the monthly report is chosen instead.
    void set_settlements(bool on);

    // A "to" date below its "from" date follows it.
    void set_date_from(const QDate& date);
    void set_settlement_from(const QDate& date);
    // Entering csDo raises it to csOd.
    void raise_number_to();
    // A key released in csOd or csROd raises csRDo to csROd.
    void raise_settlement_number_to();

    // "RAPORT SZCZEGÓŁOWY MIESIĘCZNY (03.2016r.)".
    QString title() const;
    // "ABC12345678_SZCZ201603.txt".
    QString file_name(const QString& unique_number) const;
};

}  // namespace tx::app
