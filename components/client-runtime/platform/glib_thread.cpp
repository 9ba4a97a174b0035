#include "client-runtime/platform/glib_thread.hpp"

#include <mutex>

#include <glib.h>

namespace vantrell::runtime {

struct GlibThread::State {
  std::string name;
  std::once_flag started;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

namespace {

// The state of the GlibThread whose thread this is.
thread_local const GlibThread::State* current_thread_state = nullptr;

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

GlibThread::GlibThread(std::string name) : state_(std::make_unique<State>()) {
  state_->name = std::move(name);
}

GlibThread::~GlibThread() {
  if (!state_->loop) return;
  g_main_loop_quit(state_->loop);
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

bool GlibThread::on_thread() const {
  return current_thread_state == state_.get();
}

void GlibThread::post(std::function<void()> job) {
  std::call_once(state_->started, [state = state_.get()] {
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->thread = std::thread([state] {
      current_thread_state = state;
      g_main_context_push_thread_default(state->context);
      g_main_loop_run(state->loop);
      // Jobs posted while the loop was ending still run.
      while (g_main_context_iteration(state->context, FALSE)) {
      }
      g_main_context_pop_thread_default(state->context);
    });
  });
  g_main_context_invoke_full(state_->context, G_PRIORITY_DEFAULT, run_job,
                             new std::function<void()>(std::move(job)), free_job);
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
