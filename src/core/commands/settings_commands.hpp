#pragma once

// "load_settings", "save_settings" and "get_default_prompts": the page's only
// way to the shared settings record, and the built-in prompts.

#include <memory>
#include <string>

#include "json_value/writer.hpp"
#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "util/expected.hpp"

namespace commands {

// The shared record as memory holds it, in the compact form; never reads the file.
runtime::awaitable<json_value::json_text> load_settings(std::shared_ptr<lib::SharedSettings> state);

// Writes `next` to the settings file, then makes it the shared record and
// emits "settings-updated". On a failure of the file the error text is
// `settings::save`'s, unchanged, and nothing else happens. Saves run one at a
// time, so file and memory always hold the same record.
runtime::awaitable<util::expected<void, std::string>> save_settings(settings::Settings next,
                                                                    std::shared_ptr<lib::SharedSettings> state,
                                                                    lib::app_handle app);

// {mode1, mode2, mode4}: the built-in prompt templates.
json_value::json_text get_default_prompts();

}  // namespace commands
