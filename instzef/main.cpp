// The installer's entry: the front end is the whole program.
#include "frontend.h"

int main(int argc, char *argv[]) {
    return instzefMain(argc, argv);
}
