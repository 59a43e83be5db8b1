// SPDX-License-Identifier: MIT
// TxVerifyBackup: the check of a backup folder against its checksums, behind the C interface.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "backup/backup_check.h"
#include "commands/report.h"
#include "tavrinex/tavrinex.h"

namespace {

using tx::backup::CheckOutcome;
using tx::backup::CheckState;

// Every state maps to its own code. A value outside the enumeration falls through to BAD_LINE.
int kind_of(CheckState state) {
    switch (state) {
        case CheckState::matches:
            return TAVRINEX_VERIFY_MATCHES;
        case CheckState::changed:
            return TAVRINEX_VERIFY_CHANGED;
        case CheckState::missing:
            return TAVRINEX_VERIFY_MISSING;
        case CheckState::not_listed:
            return TAVRINEX_VERIFY_NOT_LISTED;
        case CheckState::unreadable:
            return TAVRINEX_VERIFY_UNREADABLE;
        case CheckState::bad_line:
            return TAVRINEX_VERIFY_BAD_LINE;
        case CheckState::refused_line:
            return TAVRINEX_VERIFY_REFUSED_LINE;
    }
    return TAVRINEX_VERIFY_BAD_LINE;
}

// As with states, an unlisted outcome value falls through to FAILED.
int outcome_of(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::ok:
            return TAVRINEX_VERIFY_OK;
        case CheckOutcome::differs:
            return TAVRINEX_VERIFY_DIFFERS;
        case CheckOutcome::no_manifest:
            return TAVRINEX_VERIFY_NO_MANIFEST;
        case CheckOutcome::failed:
            return TAVRINEX_VERIFY_FAILED;
        case CheckOutcome::busy:
            return TAVRINEX_VERIFY_BUSY;
        case CheckOutcome::cancelled:
            return TAVRINEX_VERIFY_CANCELLED;
        case CheckOutcome::withdrawn:
            return TAVRINEX_VERIFY_WITHDRAWN;
        case CheckOutcome::too_deep:
            return TAVRINEX_VERIFY_TOO_DEEP;
    }
    return TAVRINEX_VERIFY_FAILED;
}

// Truncates to the buffer size minus one and always NUL-terminates; a manifest name longer than
// the buffer is cut short.
void copy_text(char (&to)[TAVRINEX_TEXT_BUFFER], const std::string& text) {
    size_t n = std::min(text.size(), sizeof to - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// Writes outcome and error only when a summary was given, yet always returns the outcome, so a
// caller without a summary still sees it.
int finish(TavrinexVerifySummary* out, int outcome, int error) {
    if (out) {
        out->outcome = outcome;
        out->error = error;
    }
    return outcome;
}

int verify(const char* backup_folder, TavrinexVerifyItemCallback on_item,
           TavrinexVerifyProgressCallback on_progress, void* context,
           TavrinexVerifySummary* summary, tx::backup::CheckDepth depth) noexcept {
    // Zeroing first means every early or exception return leaves all counts and the manifest name
    // at zero.
    if (summary) *summary = TavrinexVerifySummary{};
    // A null or empty folder name is refused with error 0 before any callback runs.
    if (!backup_folder || !*backup_folder) return finish(summary, TAVRINEX_VERIFY_BAD_CALL, 0);
    try {
        tx::backup::CheckCallbacks callbacks;
        if (on_item) {
            // Both text pointers in the record point into item.path and a local string, so they
            // are valid only during the on_item call.
            callbacks.item = [&](const tx::backup::CheckItem& item) {
                // The shown form escapes a path holding a backslash, line feed or carriage return.
                // E.g. the path "a", newline, "b" becomes \a\nb, with a leading backslash and the
                // newline written as \n.
                const std::string shown = tx::shown_path(item.path);
                TavrinexVerifyItem c{kind_of(item.state), item.line, item.error, item.path.c_str(),
                                     shown.c_str()};
                on_item(&c, context);
            };
        }
        if (on_progress) {
            callbacks.progress = [&](uint64_t done, uint64_t total) {
                // A callback return of 0 becomes true and any other value false.
                return on_progress(done, total, context) == 0;
            };
        }
        // A null callback leaves the matching member of callbacks unset.
        tx::backup::CheckSummary result =
            tx::backup::check_backup_folder(backup_folder, callbacks, depth);
        if (summary) {
            summary->matching = result.matching;
            summary->changed = result.changed;
            summary->missing = result.missing;
            summary->not_listed = result.not_listed;
            summary->unreadable = result.unreadable;
            summary->bad_lines = result.bad_lines;
            summary->bytes_checked = result.bytes_checked;
            copy_text(summary->manifest, result.manifest);
        }
        return finish(summary, outcome_of(result.outcome), result.error);
    } catch (const std::bad_alloc&) {
        return finish(summary, TAVRINEX_VERIFY_FAILED, ENOMEM);
    } catch (...) {
        return finish(summary, TAVRINEX_VERIFY_FAILED, EIO);
    }
}

}  // namespace

// Runs the full-depth check; TxVerifyBackupQuick differs only in passing the quick depth.
extern "C" int TxVerifyBackup(const char* backup_folder, TavrinexVerifyItemCallback on_item,
                              TavrinexVerifyProgressCallback on_progress, void* context,
                              TavrinexVerifySummary* summary) {
    return verify(backup_folder, on_item, on_progress, context, summary,
                  tx::backup::CheckDepth::full);
}

extern "C" int TxVerifyBackupQuick(const char* backup_folder, TavrinexVerifyItemCallback on_item,
                                   TavrinexVerifyProgressCallback on_progress, void* context,
                                   TavrinexVerifySummary* summary) {
    return verify(backup_folder, on_item, on_progress, context, summary,
                  tx::backup::CheckDepth::quick);
}
