// SPDX-License-Identifier: MIT
#pragma once
// TfZakresRaportow, the range dialog of the periodic reports: binds its eight choices and their
// range controls to a ReportRange, and hands the chosen report's title and file name on.

#include <QDate>
#include <QDialog>
#include <functional>

#include "app/report_range.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tx::app {

class TfZakresRaportow : public QDialog {
    Q_OBJECT

  public:
    // FormCreate: the previous month and today's date in every date field.
    explicit TfZakresRaportow(const QDate& today = QDate::currentDate(), QWidget* parent = nullptr);

    // The device the path has queried: its unique number names the report files, its status
    // allows the settlement reports or not.
    void set_device(const QString& unique_number, bool settlements);

    // How the program ends from here: `allowed` may refuse (a disc being written), `end` ends.
    void set_ending(std::function<bool()> allowed, std::function<void()> end);

    const ReportRange& range() const { return range_; }

    void dDalejClick();
    void bWsteczClick();
    void bZakonczClick();

  Q_SIGNALS:
    void reportChosen(const QString& title, const QString& file_name);
    void backRequested();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Escape: the cancel button
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void create_controls();
    void connect_controls();
    void show_range();
    void select(int kind);
    bool end_program();

    ReportRange range_;
    QString unique_number_;
    std::function<bool()> end_allowed_;
    std::function<void()> end_;

    QButtonGroup* kinds_;
    QRadioButton *rbMiesieczny, *rbWedlugDat, *rbWgNumerow, *rgMiesiecznyPoprzedni,
        *rbMiesiecznyBiezacy, *rbRozlDat, *rbRozlNr, *rbRozlCalosci;
    QComboBox* cbMiesiac;
    QSpinBox *csRok, *csOd, *csDo, *csROd, *csRDo;
    QDateEdit *dtOd, *dtDo, *dtROd, *dtRDo;
    QGroupBox* rgTypRaportu;
    QButtonGroup* types_;
    QPushButton *dDalej, *bWstecz, *bZakoncz;
};

}  // namespace tx::app
