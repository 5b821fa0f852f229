// The run's settings and the one place that gives them their defaults.
#include "runtime/run_settings.hpp"

std::optional<std::string> log_path;
std::optional<std::string> component_name;
std::optional<std::string> installed_tree;

void apply_default_settings() {
    if (!log_path) log_path = DEFAULT_LOG_PATH;
    if (!component_name) component_name = DEFAULT_COMPONENT_NAME;
    if (!installed_tree) installed_tree = DEFAULT_INSTALLED_TREE;
}

const char* setting_text(const std::optional<std::string>& setting) {
    return setting ? setting->c_str() : "";
}
