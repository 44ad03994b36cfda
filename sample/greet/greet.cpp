// The greeter, the second demo product: greets for the time of day in the language whose
// greetings file the installer kept (greetings.de or greetings.en beside the program), or in
// both when it finds both or neither.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The greeting for `part` ("morning", "day", "evening") from lines "part=text" of `file`; ""
// when the file or the line is missing.
std::string greetingFrom(const char *file, const std::string &part) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(part + "=", 0) == 0) return line.substr(part.size() + 1);
    return "";
}

} // namespace

int main() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string part = local.tm_hour < 11   ? "morning"
                             : local.tm_hour < 18 ? "day"
                                                  : "evening";
    const std::string de = greetingFrom("greetings.de", part),
                      en = greetingFrom("greetings.en", part);
    if (!de.empty()) std::printf("%s\n", de.c_str());
    if (!en.empty()) std::printf("%s\n", en.c_str());
    if (de.empty() && en.empty()) std::printf("Hallo! / Hello!\n");
    return 0;
}
