// The installer's own terminate handler, in place of the C++ runtime's verbose one. That one names
// the type of the exception that ended the program, and for that links the runtime's demangler
// (some 50 KB in the statically linked installer). This one says what the exception says and
// ends the program the same way.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

void say(const char *text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

} // namespace

// The runtime's default handler is this function: defining it keeps the runtime's own, and the
// demangler, out of the link.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    static bool entered = false; // what() itself may throw and end up here again
    if (!entered) {
        entered = true;
        if (const std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception &e) {
                say("instzef: terminate called after throwing an exception\n  what():  ");
                say(e.what());
                say("\n");
            } catch (...) {
                say("instzef: terminate called after throwing an exception\n");
            }
        } else {
            say("instzef: terminate called without an active exception\n");
        }
    }
    std::abort();
}
} // namespace __gnu_cxx
