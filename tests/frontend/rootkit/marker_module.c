// A shared object as another user would plant it for root's toolkit to load (a GTK module, any
// library): once loaded, it leaves "<its own file>.loaded" beside itself with the process and the
// user it was loaded into.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark(void) {
    Dl_info self;
    if (!dladdr((void *)leaveMark, &self) || !self.dli_fname) return;
    char mark[4096];
    snprintf(mark, sizeof mark, "%s.loaded", self.dli_fname);
    FILE *f = fopen(mark, "w");
    if (!f) return;
    fprintf(f, "loaded into process %d of user %d\n", (int)getpid(), (int)geteuid());
    fclose(f);
}

// What GTK calls in a module it has loaded.
void gtk_module_init(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
}
