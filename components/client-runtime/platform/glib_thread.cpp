#include "client-runtime/platform/glib_thread.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace vantrell::runtime {

void post_to_context(GMainContext* context, std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

GlibThread::GlibThread(std::string name) : name_(std::move(name)), context_(g_main_context_new()) {
  thread_ = std::thread([this] { run(); });
}

GlibThread::~GlibThread() {
  post([this] { stopping_ = true; });
  thread_.join();
  g_main_context_unref(context_);
}

void GlibThread::post(std::function<void()> work) const {
  post_to_context(context_, std::move(work));
}

void GlibThread::run() {
  g_main_context_push_thread_default(context_);
  while (!stopping_)
    g_main_context_iteration(context_, TRUE);
  // What was cancelled on the way out completes through sources that are
  // due now or after one more turn of the bus's worker thread.
  for (int round = 0; round < 3; ++round) {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (round + 1 < 3) g_usleep(10'000);
  }
  g_main_context_pop_thread_default(context_);
}

std::shared_ptr<GlibThread> proxy_settings_thread() {
  static std::mutex mutex;
  static std::weak_ptr<GlibThread> current;
  std::lock_guard lock(mutex);
  std::shared_ptr<GlibThread> thread = current.lock();
  if (!thread) {
    thread = std::make_shared<GlibThread>("proxy settings");
    current = thread;
  }
  return thread;
}

}  // namespace vantrell::runtime
