// The extractor's entry and its walk over the archive: name rules, the header search, and one
// header and member after the other, front to back.
#include "crc.h"
#include "environ.h"
#include "extract.h"
#include "header.h"

#include <cstring>

namespace arj {

char arc_name[ARC_NAME_SIZE];
FILE *arcfile = nullptr;
FILE *outfile = nullptr;
int command = CMD_EXTRACT;
int error_count = 0;

namespace {
long archive_start = 0;           // where the header search begins
FILE *opened_by_caller = nullptr; // the archive stream of `unarj_run_stream`, until the walk

// The part of a run that follows the naming of the archive.
int run(Command cmd, long start, MemberObserver observer, void *context) {
    command = cmd;
    build_crc_table();
    error_count = 0;
    arcfile = nullptr;
    outfile = nullptr;
    archive_start = start;
    member_observer = observer;
    member_observer_context = context;
    run_decoded = 0;

    process_archive();
    if (error_count > 0) error(M_ERRORCNT, "", error_count);
    return 0;
}

} // namespace

void copy_bounded(char *dest, const char *src, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    for (; i + 1 < size && src[i]; ++i)
        dest[i] = src[i];
    dest[i] = '\0';
}

int path_split(const char *path, char *dir, char *name) {
    const char *sep = std::strrchr(path, '/');
    const size_t dir_len = sep ? size_t(sep - path) + 1 : 0;
    if (dir) {
        std::memcpy(dir, path, dir_len);
        dir[dir_len] = '\0';
    }
    if (name) std::strcpy(name, path + dir_len);
    return int(uint16_t(dir_len));
}

void process_archive() {
    if (opened_by_caller) {
        file_adopt(opened_by_caller);
        arcfile = opened_by_caller;
        opened_by_caller = nullptr;
        fFileIsOpen = 1;
    } else {
        arcfile = open_or_fail(arc_name, "rb");
    }
    begin_read_progress(archive_start);
    file_seek(arcfile, archive_start, 0);
    const long first = locate_main_header(arcfile);
    if (first < 0) error(M_NOTARJ, arc_name);
    file_seek(arcfile, first, 0);
    if (!load_header(1, arcfile, arc_name)) error(M_BADCOMNT, "");
    while (load_header(0, arcfile, arc_name))
        extract_member();
    end_read_progress();
    file_close(arcfile);
    arcfile = nullptr;
    fFileIsOpen = 0;
}

int unarj_run(const char *archive_name, Command cmd, long start, MemberObserver observer,
              void *context) {
    copy_bounded(arc_name, archive_name, sizeof arc_name);
    case_path(arc_name);

    // Suffix rule: a final '.' is dropped; a name without a '.' after its directory part
    // gets ".arj".
    const size_t n = std::strlen(arc_name);
    const size_t dir_len = size_t(path_split(arc_name, nullptr, nullptr));
    if (n > 0 && arc_name[n - 1] == '.')
        arc_name[n - 1] = '\0';
    else if (!std::strchr(arc_name + dir_len, '.') && n + std::strlen(M_SUFFIX) < sizeof arc_name)
        std::strcat(arc_name, M_SUFFIX);
    return run(cmd, start, observer, context);
}

int unarj_run_stream(FILE *archive, const char *shown_name, Command cmd, long start,
                     MemberObserver observer, void *context) {
    copy_bounded(arc_name, shown_name, sizeof arc_name);
    opened_by_caller = archive;
    return run(cmd, start, observer, context);
}

int unarj_run_memory(const uint8_t *data, size_t size, const char *shown_name, Command cmd,
                     long start, MemberObserver observer, void *context) {
    FILE *archive = file_open_memory(data, size);
    if (!archive) {
        copy_bounded(arc_name, shown_name, sizeof arc_name);
        error(M_NOMEMORY, "");
    }
    return unarj_run_stream(archive, shown_name, cmd, start, observer, context);
}

int unarj(const char *archive_name) {
    return unarj_run(archive_name, CMD_EXTRACT, 0, nullptr, nullptr);
}

} // namespace arj
