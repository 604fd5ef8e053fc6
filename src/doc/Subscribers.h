// SPDX-License-Identifier: MIT
#pragma once
// Subscriber lists without Qt: whoever follows a model keeps the Subscription
// it got, and is taken off the list when that token goes. Notices are
// delivered at once, on the thread that made the change, in the order of
// subscribing.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quellora {

// Ends a subscription when destroyed or reset; outliving the list is fine.
class Subscription {
public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
  ~Subscription() { reset(); }
  Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      m_cancel = std::exchange(other.m_cancel, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void reset() {
    if (m_cancel)
      std::exchange(m_cancel, {})();
  }

private:
  std::function<void()> m_cancel;
};

template <class Notice> class Subscribers {
public:
  using Handler = std::function<void(const Notice&)>;

  Subscribers() = default;
  Subscribers(const Subscribers&) = delete;
  Subscribers& operator=(const Subscribers&) = delete;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
    m_list->push_back(entry);
    std::weak_ptr<List> list = m_list;
    return Subscription([list, entry] {
      entry->active = false;
      if (const std::shared_ptr<List> alive = list.lock())
        alive->erase(std::remove(alive->begin(), alive->end(), entry), alive->end());
    });
  }

  // A handler may subscribe or cancel subscriptions, its own too: one
  // cancelled during the delivery hears nothing more, one added hears the
  // next notice.
  void announce(const Notice& notice) const {
    const List current = *m_list;
    for (const std::shared_ptr<Entry>& entry : current)
      if (entry->active)
        entry->handler(notice);
  }

  std::size_t count() const { return m_list->size(); }

private:
  struct Entry {
    Handler handler;
    bool active;
  };
  using List = std::vector<std::shared_ptr<Entry>>;
  std::shared_ptr<List> m_list = std::make_shared<List>();
};

} // namespace quellora
