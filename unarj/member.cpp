// Member extraction: the support test, the output file, the method dispatch, the data check,
// and `fwrite_txt_crc`, the one path every decoded byte takes to the output.
#include "crc.h"
#include "decode.h"
#include "dosnames.h"
#include "environ.h"
#include "extract.h"
#include "header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace arj {

MemberObserver member_observer = nullptr;
void *member_observer_context = nullptr;
uint64_t run_decoded = 0;

namespace {
Watcher watcher;

// The archive's bytes as the run reads them, for the watcher's `read`.
constexpr uint64_t READ_STEP = 64 * 1024;
long read_start = 0;     // where the header search starts
uint64_t read_total = 0; // the file's size from there
uint64_t read_shown = 0; // the last count handed on
} // namespace

void setWatcher(const Watcher &w) {
    watcher = w;
}

namespace {

constexpr size_t STORED_CHUNK = 4096;
constexpr size_t STORED_BLOCK = 32 * STORED_CHUNK;

// The compressed size as the header gave it; reading the data counts `compsize` down.
int32_t header_compsize;

bool watched() {
    return watcher.command == 0 || watcher.command == command;
}

void notify(MemberOutcome outcome) {
    const bool watching = watcher.handled && watched();
    if (!member_observer && !watching) return;
    const MemberInfo info{stored_name, stored_comment, arj_version, min_version, host_os,
                          arj_flags,   method,         file_type,   time_stamp,  header_compsize,
                          origsize,    file_crc,       entry_pos,   file_attr};
    if (member_observer) member_observer(info, outcome, member_observer_context);
    if (watching) watcher.handled(info, outcome, watcher.context);
}

// The output name is the bare file name: whatever follows the last '/' or '\\' of the stored
// name, whatever the entry position says, so that no member lands outside the current
// directory. False when the file system cannot take that name or the file layer keeps it for
// its temporary files (dosnames.h), and for the name of the archive being read when that lies in
// the current directory (as the installer's temporary archive does): a member must not take the
// place of the archive it comes from, and names match without regard to case.
bool output_name(char *out, size_t size) {
    const std::string_view bare = bareName(stored_name);
    copy_bounded(out, bare.data(), size);
    const bool archive_here = !std::strchr(arc_name, '/') && !std::strchr(arc_name, '\\');
    return !unwritableNameReason(bare) && !(archive_here && equalsIgnoringCase(bare, arc_name));
}

// Removes a member's output file when the member is left by an error, after the error callback
// has seen it open: an incomplete file never takes the member's name.
struct OutfileGuard {
    ~OutfileGuard() {
        if (outfile) {
            file_discard(outfile);
            outfile = nullptr;
        }
    }
};

void close_output() {
    FILE *f = outfile;
    outfile = nullptr;
    // Buffered output is written at the latest here; a failure is a failed write.
    if (file_close(f) != 0) error(M_CANTWRIT, "");
}

} // namespace

int member_supported() {
    const bool unsupported = min_version > 3 || (arj_flags & FLAG_GARBLED) || method > 4 ||
                             (method == 4 && arj_version == 1) ||
                             (file_type != 0 && file_type != 1);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Keep fuzzing fast: huge output sizes only cost time and disk.
    if (origsize > (1 << 20)) return skip_member_data(), -1;
#endif
    if (unsupported) {
        skip_member_data();
        return -1;
    }
    return 0;
}

void skip_member_data() {
    file_seek(arcfile, long(compsize), 1);
}

void begin_read_progress(long start) {
    read_start = start;
    read_shown = 0;
    if (!watcher.read || !watched()) return;
    const long size = file_size(arcfile);
    read_total = size > start ? uint64_t(size - start) : 0;
    watcher.read({"", 0, read_total, command}, watcher.context);
}

void end_read_progress() {
    if (!watcher.read || !watched()) return;
    read_shown = read_total;
    watcher.read({stored_name, read_total, read_total, command}, watcher.context);
}

void fwrite_txt_crc(const uint8_t *data, size_t length) {
    crc_add_bytes(data, length);
    run_decoded += length;
    if (watcher.decoded && watched()) watcher.decoded(stored_name, run_decoded, watcher.context);
    if (watcher.read && watched()) {
        // The position is where the file layer stands: member data are read in blocks, so it
        // may run ahead of the decoding by one block, but never past the file's end.
        const long pos = file_tell(arcfile) - read_start;
        if (pos > 0 && uint64_t(pos) >= read_shown + READ_STEP && uint64_t(pos) < read_total) {
            read_shown = uint64_t(pos);
            watcher.read({stored_name, read_shown, read_total, command}, watcher.context);
        }
    }
    if (!outfile) return; // testing: the data are checked, not written
    if (file_type == 1 && host_os != HOST_OS_OWN) {
        // Text from another system: 7-bit characters. The check covers the data as decoded.
        uint8_t masked[4096];
        while (length > 0) {
            const size_t n = length < sizeof masked ? length : sizeof masked;
            for (size_t i = 0; i < n; ++i)
                masked[i] = data[i] & 0x7F;
            if (file_write(masked, 1, n, outfile) != n) error(M_CANTWRIT, "");
            data += n;
            length -= n;
        }
        return;
    }
    if (file_write(data, 1, length, outfile) != length) error(M_CANTWRIT, "");
}

void copy_stored() {
    // Read in chunks that end on 4096-byte boundaries of the archive file, and written in blocks
    // of many chunks that go to the file as they are, without a copy into a stream buffer.
    if (outfile) file_unbuffer(outfile);
    const size_t block =
        size_t(compsize) < STORED_BLOCK ? std::max<size_t>(size_t(compsize), 1) : STORED_BLOCK;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t *>(malloc_msg(block)),
                                                          &std::free);
    const long pos = file_tell(arcfile);
    size_t chunk = STORED_CHUNK - size_t(pos > 0 ? pos : 0) % STORED_CHUNK;
    if (size_t(compsize) < chunk) chunk = size_t(compsize);
    size_t filled = 0;
    while (compsize > 0) {
        if (filled + chunk > block) {
            fwrite_txt_crc(buffer.get(), filled);
            filled = 0;
        }
        if (file_read(buffer.get() + filled, 1, chunk, arcfile) != chunk) error(M_CANTREAD, "");
        compsize -= int32_t(chunk);
        filled += chunk;
        chunk = size_t(compsize) < STORED_CHUNK ? size_t(compsize) : STORED_CHUNK;
    }
    if (filled) fwrite_txt_crc(buffer.get(), filled);
}

int extract_member() {
    header_compsize = compsize;
    if (command == CMD_LIST) {
        const bool supported = member_supported() == 0;
        if (supported) skip_member_data();
        notify(supported ? MEMBER_OK : MEMBER_UNSUPPORTED);
        return 0;
    }
    if (member_supported() == -1) {
        ++error_count;
        notify(MEMBER_UNSUPPORTED);
        return 0;
    }

    char name[NAME_SIZE];
    const bool usable = output_name(name, sizeof name);
    if (command == CMD_EXTRACT) {
        if (host_os != HOST_OS_OWN) default_case_path(name);
        if (usable) outfile = file_open(name, (file_type & 1) ? "w" : "wb");
    }
    if ((command == CMD_EXTRACT && !outfile) || (command == CMD_CHECK && !usable)) {
        skip_member_data();
        ++error_count;
        notify(MEMBER_NOT_WRITTEN);
        return 0;
    }

    OutfileGuard guard;
    crc = 0xFFFFFFFFu;
    bool whole = true; // the data held the member's output
    switch (method) {
    case 0:
        copy_stored();
        break;
    case 4:
        whole = decode_f();
        break;
    default:
        whole = decode();
        break;
    }
    if (outfile) {
        close_output();
        set_ftime_mode(name, time_stamp, file_attr, host_os);
    }
    const bool sound = whole && file_crc == ~crc;
    if (!sound) ++error_count;
    notify(sound ? MEMBER_OK : MEMBER_CRC_ERROR);
    return 1;
}

} // namespace arj
