#include "lib/start.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "app/shared_settings.hpp"
#include "assets/app_config.hpp"
#include "commands/update.hpp"
#include "lcu/connection_state.hpp"
#include "lib/services.hpp"
#include "lib/setup.hpp"
#include "lib/shell.hpp"
#include "runtime/serial_thread.hpp"
#include "settings/settings_file.hpp"

namespace lib {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

constexpr auto exit_grace = std::chrono::seconds(2);

struct context_job {
  std::function<seams::app_context()> make;
  std::optional<seams::app_context> result;
};

void* build_context(void* arg) {
  auto* job = static_cast<context_job*>(arg);
  try {
    job->result = job->make();
  } catch (...) {
    // reported by the waiting thread
  }
  return nullptr;
}

}  // namespace

seams::app_context generate_context(const assets::AssetTable& table, std::string_view image_origin) {
  return seams::app_context{
      .product_name = app_config::product_name,
      .version = app_config::version,
      .identifier = app_config::identifier,
      .window_label = app_config::window_label,
      .width = app_config::window_width,
      .height = app_config::window_height,
      .min_width = app_config::window_min_width,
      .min_height = app_config::window_min_height,
      .icon_rgba = app_config::window_icon_rgba,
      .icon_size = app_config::icon_size,
      .assets = &table,
      .image_origin = image_origin,
  };
}

util::expected<seams::app_context, std::string> build_context_on_thread(std::function<seams::app_context()> make) {
  context_job job{std::move(make), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, context_stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return util::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_setname_np(thread, "generate-ctx");
  pthread_join(thread, nullptr);
  if (!job.result) return util::unexpected(std::string("the generated application context failed during creation"));
  return std::move(*job.result);
}

int fatal(std::string_view message) {
  std::cerr << message << std::endl;
  return 101;
}

int run_with(seams::event_loop& loop, const assets::AssetTable& table, asio::any_io_executor ex,
             const config::endpoints& endpoints, platform_parts parts) {
  // Never fails: defaults when the file is missing or unusable. The loaded
  // record itself is not read again.
  const auto loaded = settings::load();

  auto services = make_services(ex, endpoints, std::move(parts.credentials), std::move(parts.processes),
                                std::move(parts.installer));
  if (!services) return fatal("error while setting up the services: " + services.error());
  wiring::install(*services);

  const app_handle app(std::move(ex));
  app.manage(std::make_shared<LcuConnectionState>());
  app.manage(std::make_shared<SharedSettings>(loaded.clone()));
  app.manage(std::make_shared<commands::UpdateState>());

  const seams::shell_hooks h{
      .setup = [](const app_handle& a) { return setup(a); },
      .window_event = [](const app_handle& a, seams::window& w, seams::window_event& e) { on_window_event(a, w, e); },
      .run_event = [](const app_handle& a, seams::run_event e) { on_run_event(a, e); },
  };

  const auto image_origin = (*services)->endpoints.ddragon;
  auto ctx = build_context_on_thread([&] { return generate_context(table, image_origin); });
  if (!ctx) return fatal(ctx.error());

  if (auto built = loop.build(app, *ctx); !built)
    return fatal("error while building the application: " + built.error());
  const int status = loop.run(app, h);

  // The loop has ended: nothing reaches the page any more. The long-lived
  // tasks, and the credential store's writes still queued (a key or a login's
  // token being saved), get a bounded time to end before the run time stops.
  // A read is not waited for; a store call that hangs (a keyring that never
  // answers) is left behind.
  const auto deadline = runtime::clock::now() + exit_grace;
  app.long_lived().abort_all();
  if (!app.long_lived().wait_for(exit_grace))
    std::cerr << "[바노롤] " << app.long_lived().running() << " task(s) still running at exit" << std::endl;
  if (!runtime::store_thread().settle(deadline))
    std::cerr << "[바노롤] the credential store has not finished a write; quitting without it" << std::endl;
  app.drop_listeners();
  return status;
}

}  // namespace lib
