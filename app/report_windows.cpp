// SPDX-License-Identifier: MIT
#include "app/report_windows.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace tx::app {

// The viewer and the range dialog are owned here and created without a parent, so each is a
// top-level window of its own; all the connections are made before the constructor returns.
ReportWindows::ReportWindows(TfParametryPolaczenia& main, std::function<void()> exit_program)
    : main_(main),
      viewer_(std::make_unique<TfMain>()),
      range_(std::make_unique<TfZakresRaportow>()),
      exit_(std::move(exit_program)) {
    connect_main();
    connect_range_dialog();
    connect_viewer();
}

std::function<void()> ReportWindows::default_exit() {
    // Ends the event loop with exit code 0.
    return [] { QCoreApplication::exit(0); };
}

void ReportWindows::connect_main() {
    connect(&main_, &TfParametryPolaczenia::rangeDialogRequested, this, [this] {
        // The range dialog gets the unique number and the settlement flag from the last queries
        // before it appears, so file names and settlement kinds match the device.
        const ReportDevice& device = main_.report_device();
        range_->set_device(device.unique_number, device.settlements);
        main_.hide();
        range_->show();
    });
    connect(&main_, &TfParametryPolaczenia::reportViewerRequested, this, [this] {
        range_->hide();
        viewer_->show();
    });
    connect(&main_, &TfParametryPolaczenia::applicationEndRequested, this,
            &ReportWindows::end_program);
    // Exits directly; during a burn, eventFilter stops the close before this signal can follow
    // from it.
    connect(&main_, &TfParametryPolaczenia::closed, this, [this] { exit_(); });
    main_.installEventFilter(this);
}

void ReportWindows::connect_range_dialog() {
    connect(range_.get(), &TfZakresRaportow::reportChosen, this,
            [this](const QString& title, const QString& file_name) {
                // The viewer is shown first, then the set-up files are written, and only then is
                // the report read and shown.
                viewer_->show();
                main_.write_report_setup_files();
                viewer_->show_report(title, file_name);
            });
    connect(range_.get(), &TfZakresRaportow::backRequested, this, [this] { main_.show(); });
    // The range dialog may close only while no disc is being written; its ending goes through
    // end_program.
    range_->set_ending([this] { return !viewer_->burning(); }, [this] { end_program(); });
}

void ReportWindows::connect_viewer() {
    connect(viewer_.get(), &TfMain::mainWindowRequested, this, [this] { main_.show(); });
    viewer_->set_ending([this] { end_program(); });
}

bool ReportWindows::end_program() {
    // Both checks must pass before exit_ runs; otherwise the program stays and false is returned.
    if (viewer_->burning() || !main_.end_run()) return false;
    exit_();
    return true;
}

// Closing the main window ends the program, which waits for a disc being written.
bool ReportWindows::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &main_ && e->type() == QEvent::Close && viewer_->burning()) {
        // Returning true keeps the close event from reaching the main window.
        e->ignore();
        return true;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace tx::app
