#include "engine.hpp"

namespace platform {

WebKitWebContext* make_web_context() {
  // Once a web process runs, the engine polls the system's memory state from
  // this process every few seconds (/proc/meminfo, /proc/zoneinfo and the
  // cgroup's memory files, read a byte at a time) to tell its web processes
  // when memory runs short. The API has no setting for it; the engine reads
  // this variable when it starts the poller. Each web process still watches
  // its own size (the settings below), which is what keeps one page small.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);

  // The engine's defaults, checked less often: a single page that changes
  // little between polls.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, 60.0);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);  // network process

  // Nothing to keep between runs: no cookies, storage or HTTP cache on disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);

  // The page comes from memory and never navigates: no page or resource caches.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void configure_engine(WebKitWebView* view) {
  WebKitSettings* s = webkit_web_view_get_settings(view);
  // Software rendering: the page is small and mostly still; a GL compositor
  // costs about 100 MB in the web process and redraws the whole window for
  // every frame of an animation.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_media_capabilities(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_html5_local_storage(s, FALSE);
  webkit_settings_set_enable_site_specific_quirks(s, FALSE);
  // Speech arrives as events, never from a click.
  webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
}

}  // namespace platform
