/* A product program for root directories without a shell: linked statically, it leaves the file
 * "started" beside itself when it runs. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char path[4096];
    const char *slash = argc > 0 ? strrchr(argv[0], '/') : 0;
    size_t n = slash ? (size_t)(slash - argv[0]) + 1 : 0;
    if (n + sizeof "started" > sizeof path) return 1;
    memcpy(path, argv[0], n);
    memcpy(path + n, "started", sizeof "started");
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    close(fd);
    return 0;
}
