// Texts and rules shared by the window and the command-line run.
#ifndef PAGELORE_APP_MESSAGES_H_
#define PAGELORE_APP_MESSAGES_H_

#include <string>

namespace pagelore {

// The application title: the plain message box, the application's error box, the task bar.
inline constexpr const char kApplicationTitle[] = "Pagelore";

// Shown before the window opens when the argument count is neither 0 nor 2. The line feed
// before the carriage return is how the program has always said it.
inline constexpr const char kUsageBoxText[] =
    "command line parameters: \n\rpagelore dbfilename outputfile";

// "Cannot create file "<absolute path>". <system text>"
std::string CreateErrorMessage(const std::string& path, const std::string& reason);

// "Cannot scan "<absolute path>". <reason>": the header page could not be read for its report.
std::string ScanFailedMessage(const std::string& path, const std::string& reason);

// The text of an error that ends an operation, as the application's error box shows it: a full
// stop is appended when the last character sorts after one (a letter or a digit, say).
std::string WithFullStop(std::string text);

}  // namespace pagelore

#endif  // PAGELORE_APP_MESSAGES_H_
