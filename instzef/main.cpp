// The installer's entry: the back ends it carries, then the front end, which is the whole
// program.
#include "frontend.h"

int main(int argc, char *argv[]) {
    offerBackends();
    return instzefMain(argc, argv);
}
