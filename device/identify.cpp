// SPDX-License-Identifier: MIT
#include "device/identify.h"

#include "device/device_types.h"
#include "device/identify_classic.h"
#include "device/identify_stx.h"
#include "device/type_buffer.h"
#include "driver/config.h"
#include "driver/errors.h"
#include "driver/textfile.h"
#include "link/channel.h"
#include "platform/guarded.h"
#include "tavrinex/tavrinex.h"

namespace tx::device {

namespace {

constexpr const char* kFromDevice = "identyfikator odczytany z urzadzenia";
constexpr const char* kFromDeviceAndFile = "identyfikator odczytany z urzadzenia i pliku ";
// The time limit in milliseconds for each exchange of the MirloSTX trial. The association's own
// limits are put back once the trial ends.
constexpr uint32_t kTrialLimitMs = 1000;

// Protocol kind 2 is MirloSTX. try_mirlostx switches to it once the device answers, and every
// ensure_ step and reader chooses its path by this check.
bool on_stx(const Driver& d) {
    return d.assoc.protocol_kind == 2;
}

// ---- the items, each read at most once ----

bool ensure_type(Driver& d) {
    // A recorded error stops the chain here, so no step sends a request after an exchange has
    // failed.
    if (failed(d)) return false;
    if (d.device.type_known) return true;
    // On MirloSTX one XTR exchange fills the type together with version, letter, model and both
    // flags, so the later ensure_ steps find their items already set.
    return on_stx(d) ? identify_stx(d) : classic_type(d);
}

// The version and the letter.
bool ensure_version(Driver& d) {
    if (!ensure_type(d)) return false;
    // Both items are needed. After command 255 an older classic device has its letter set to empty
    // but its version still unset.
    if (d.device.version && d.device.letter) return true;
    return on_stx(d) ? identify_stx(d) : classic_version(d);
}

bool ensure_model(Driver& d) {
    if (!ensure_type(d)) return false;
    // On the classic protocol the text of block 1 wins and the type code only names a device
    // without it. The failed check below keeps a failed exchange from being hidden by the fallback
    // name.
    if (d.device.model) return true;
    if (on_stx(d)) return identify_stx(d);
    auto model = classic_model(d);
    if (failed(d)) return false;
    d.device.model = model ? *model : types::model_name(d.device.type_code);
    return true;
}

// Above the classic table only the device's MirloSTX side knows its flags.
bool ensure_no_goods_limit(Driver& d) {
    if (!ensure_type(d)) return false;
    if (d.device.no_goods_limit) return true;
    // When the classic table has no answer, and always on MirloSTX, identify_stx is called. This
    // asks the device with XTR without changing protocol_kind.
    if (!on_stx(d)) {
        if (auto flag = types::classic_no_goods_limit(d.device.type_code)) {
            d.device.no_goods_limit = flag;
            return true;
        }
    }
    return identify_stx(d);
}

bool ensure_generation(Driver& d) {
    // This is checked before the flag, so an already known generation needs no flag.
    // *no_goods_limit is set whenever ensure_no_goods_limit returns true.
    if (d.device.generation) return true;
    if (!ensure_no_goods_limit(d)) return false;
    d.device.generation = types::generation_text(d.device.type_code, *d.device.no_goods_limit);
    return true;
}

// Later decisions see 132/133 and 136 as their older types, with a marked version.
void remap_type(Driver& d) {
    auto& dev = d.device;
    // The flag makes the change in place run once per command. *dev.version is set because
    // read_device_items calls this only after ensure_version succeeded.
    if (dev.remapped) return;
    auto older = types::remap(dev.type_code, *dev.version);
    dev.type_code = older.type;
    dev.version = older.version;
    dev.remapped = true;
}

std::optional<uint32_t> read_largest_goods(Driver& d) {
    return on_stx(d) ? stx_largest_goods(d) : classic_largest_goods(d);
}

// ---- the order of the identification ----

// A classic device of a newer type may speak MirloSTX: asked with short time limits, so that
// one that does not costs a second, and driven with MirloSTX for the rest of the command when
// it answers.
void try_mirlostx(Driver& d) {
    // The step is marked before the trial, so a trial that fails is not repeated later in the
    // command.
    d.device.mirlostx_tried = true;
    // An association already limited to 1 second is as short as the trial needs, so its limits are
    // left alone.
    const bool shorten = link::association_timeout_s(d) != 1;
    if (shorten) link::set_time_limits_ms(d, kTrialLimitMs);
    const bool answered = identify_stx(d);
    if (shorten) link::restore_time_limits(d);
    // On success the rest of the command speaks MirloSTX. On failure the trial's error is cleared
    // and the classic identification goes on.
    if (answered)
        d.assoc.protocol_kind = 2;
    else
        clear_error(d);
}

bool try_mirlostx_when_due(Driver& d) {
    // Only an association of kind 0 that has not been tried yet goes on to the trial.
    if (d.assoc.protocol_kind != 0 || d.device.mirlostx_tried) return true;
    const uint32_t type = d.device.type_code;
    // For these four types tries_mirlostx depends on the version, so the version is read first.
    // Other types use the version if it is already known, else 0.
    const bool version_decides = type == 124 || type == 125 || type == 129 || type == 130;
    if (version_decides && !ensure_version(d)) return false;
    if (types::tries_mirlostx(type, d.device.version.value_or(0))) try_mirlostx(d);
    return true;
}

// Header width and line count of block 0, which the backup reads later; the MirloSTX backup
// asks the device for its header lines instead.
bool read_header_items(Driver& d) {
    // read_info_byte records an error on MirloSTX, so this step does nothing there.
    if (on_stx(d)) return true;
    // The results are not used here. Block 0 stays cached for the command, so the backup later
    // finds items 21 and 23 without another exchange. A missing item is no error; only a failed
    // exchange is.
    read_info_byte(d, 0, 21);
    read_info_byte(d, 0, 23);
    return !failed(d);
}

bool read_device_items(Driver& d) {
    // The type is read first, then the trial runs. Everything after it is read over the protocol
    // the trial chose.
    if (!ensure_type(d) || !try_mirlostx_when_due(d)) return false;
    // A unique number that could not be read ends the identification; find_largest_goods later
    // dereferences it.
    if (!ensure_version(d) || !unique_number(d) || !read_header_items(d)) return false;
    if (!ensure_model(d) || !ensure_generation(d)) return false;
    // Model and generation come from the type as the device reports it. The buffer lookup, the
    // identifier and the goods read see the remapped type.
    remap_type(d);
    return ensure_no_goods_limit(d);
}

// ECRTBUF.TXT, or the device, for the largest goods number.
bool find_largest_goods(Driver& d) {
    auto& dev = d.device;
    const bool show_goods = dev.options.read_largest_goods;
    auto entry = type_buffer::look_up(d, *dev.unique_number, dev.type_code, show_goods);
    // found_in_buffer later keeps remember_device from appending the same device again.
    dev.found_in_buffer = entry.has_value();
    if (entry) {
        dev.source = kFromDeviceAndFile + d.paths.ecrtbuf;
        dev.largest_goods = entry->largest_goods;
        return true;
    }
    // Without a buffer entry the goods number starts unknown. It stays unknown when it is not to
    // be shown or the device has no goods limit, and the identifier then leaves it out.
    dev.source = kFromDevice;
    dev.largest_goods.reset();
    if (!show_goods || *dev.no_goods_limit) return true;
    // A failed read leaves its error recorded, and identify_device stops before composing the
    // identifier.
    dev.largest_goods = read_largest_goods(d);
    return !failed(d);
}

void compose_identifier(Driver& d) {
    auto& dev = d.device;
    // The version text comes from the version after remap_type, so 132/133 and 136 show their
    // marked version.
    dev.identifier = types::compose_identifier(
        {*dev.model, dev.largest_goods, *dev.generation, types::version_text(*dev.version)},
        dev.type_code, dev.options.read_largest_goods);
}

bool append_to_buffer(Driver& d) {
    const auto& dev = d.device;
    // The device number is empty while unread; remember_device puts off the append in the case
    // where it will be read.
    return type_buffer::append(
        d, {*dev.unique_number, dev.device_number.value_or(""), dev.type_code, *dev.model,
            dev.largest_goods, *dev.generation, types::version_text(*dev.version), dev.identifier});
}

// A command that checks the device number appends only once the number is read, so that the
// line carries it.
bool remember_device(Driver& d) {
    auto& dev = d.device;
    // Price checkers never go into ECRTBUF.TXT, and a device found there already has its line.
    if (dev.found_in_buffer || types::is_price_checker(dev.type_code)) return true;
    // verify_device_number makes the append after it has read the number.
    if (d.descriptor.verify_number) {
        dev.append_pending = true;
        return true;
    }
    return append_to_buffer(d);
}

void write_identification_header(Driver& d) {
    std::string extra;
    field_of(d.header[2], 2, extra);
    const auto& dev = d.device;
    d.header[2] = dev.identifier + " (" + dev.source + ")";
    if (!extra.empty()) d.header[2] += "\t" + extra;
    cap_text(d.header[2]);
    // The header is written only when an output file is open. A failed write records the output
    // error.
    if (d.files.output >= 0 && !write_header(d, d.files.output)) record(d, err::kOutputWrite);
}

}  // namespace

void identify_device(Driver& d) {
    if (failed(d)) return;
    // Both flags belong to the command in progress, so they are reset on each call.
    d.device.found_in_buffer = false;
    d.device.append_pending = false;
    if (!read_device_items(d) || !find_largest_goods(d)) return;
    compose_identifier(d);
    if (!remember_device(d)) return;
    write_identification_header(d);
}

void verify_device_number(Driver& d) {
    if (failed(d)) return;
    auto& dev = d.device;
    // The append put off by remember_device happens here once the device number is read, even when
    // the number is not to be checked.
    if (dev.append_pending) {
        if (!device_number(d)) return;
        dev.append_pending = false;
        if (!append_to_buffer(d)) return;
    }
    if (!dev.options.verify_number) return;
    auto number = device_number(d);
    // Only a number that was read is compared with the requested one.
    if (number && !device_numbers_match(*number, d.requested_number)) record(d, err::kOtherDevice);
}

std::optional<uint32_t> device_type_code(Driver& d) {
    if (!ensure_type(d)) return std::nullopt;
    return d.device.type_code;
}

std::optional<uint8_t> program_version(Driver& d) {
    if (!ensure_version(d)) return std::nullopt;
    return d.device.version;
}

std::optional<std::string> model_name(Driver& d) {
    if (!ensure_model(d)) return std::nullopt;
    return d.device.model;
}

std::optional<std::string> unique_number(Driver& d) {
    if (failed(d)) return std::nullopt;
    auto& dev = d.device;
    // The number is read once and cached in d.device. The classic shape needs version and letter,
    // so a failed ensure_version leaves the number unread and returns nullopt.
    if (!dev.unique_number) {
        if (on_stx(d))
            dev.unique_number = stx_unique_number(d);
        else if (ensure_version(d))
            dev.unique_number = classic_unique_number(d);
    }
    return dev.unique_number;
}

std::optional<std::string> device_number(Driver& d) {
    if (failed(d)) return std::nullopt;
    auto& dev = d.device;
    if (!dev.device_number)
        dev.device_number = on_stx(d) ? stx_device_number(d) : classic_device_number(d);
    return dev.device_number;
}

}  // namespace tx::device

extern "C" {

int OdczytanieTypuUrzadzenia(void) {
    tx::Driver& d = tx::process_driver();
    // The exported call clears the previous error, identifies the device and returns 1 on success,
    // 0 on failure.
    return tx::platform::guarded(0, [&] {
        try {
            tx::clear_error(d);
            tx::device::identify_device(d);
        } catch (...) {
            // An exception records a bad answer only when no error is recorded yet, so the first
            // error stays.
            if (!tx::failed(d)) tx::record(d, tx::err::kBadAnswer);
        }
        return tx::failed(d) ? 0 : 1;
    });
}

void ZerowanieSzczegolowychDanychOTypieUrzadzenia(void) {
    tx::process_driver().device.clear_items();
}

void ZadanieOdswiezeniaDanychIdentyfikujacychKase(void) {
    tx::process_driver().device.stale = true;
}

void SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(uint8_t flag) {
    // Any nonzero flag turns the option on.
    tx::process_driver().device.options.verify_number = flag != 0;
}

void UstawienieZmiennejOdczytacMaksymalnyMozliwyNumerTowaru(uint8_t flag) {
    tx::process_driver().device.options.read_largest_goods = flag != 0;
}

}  // extern "C"
