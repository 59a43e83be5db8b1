// SPDX-License-Identifier: MIT
#pragma once
// The periodic report path between the three windows: the main window's device queries lead to
// the range dialog (or, without the device, to the report viewer), the range dialog's choice
// to the viewer, and each window back to another or to the end of the program. The program
// does not end while a CD is being written.

#include <QObject>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/range_dialog.h"
#include "app/report_viewer.h"

namespace tx::app {

class ReportWindows : public QObject {
  public:
    // Creates fMain and fZakresRaportow beside the main window. `exit_program` ends the event
    // loop (QCoreApplication::exit by default).
    explicit ReportWindows(TfParametryPolaczenia& main,
                           std::function<void()> exit_program = default_exit());

    TfMain& viewer() { return *viewer_; }
    TfZakresRaportow& range_dialog() { return *range_; }

    static std::function<void()> default_exit();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void connect_main();
    void connect_range_dialog();
    void connect_viewer();
    // The modem hung up, then the exit; refused while a CD is being written or a command
    // runs. KONFIG.TXT stays: the report windows delete only their own files.
    bool end_program();

    TfParametryPolaczenia& main_;
    std::unique_ptr<TfMain> viewer_;
    std::unique_ptr<TfZakresRaportow> range_;
    std::function<void()> exit_;
};

}  // namespace tx::app
