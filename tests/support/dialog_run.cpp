// Starting the dialog driver and reading its answer from the sandbox's state folder.
#include "support/dialog_run.hpp"

#include "support/sandbox.hpp"
#include "support/temp_dir.hpp"

namespace rig {

RunOptions dialog(std::vector<std::string> args) {
    RunOptions options;
    options.argv = {dialog_driver()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return options;
}

std::string dialog_answer(const Terminal& term) {
    std::string text = read_file(term.state_dir() + "/answer");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace rig
