// State owned by the application and found by its type. A type is registered once; a second
// registration of the same type is a programming error and ends the program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace shell {

class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    const std::type_index key(typeid(T));
    if (states_.contains(key)) {
      std::fprintf(stderr, "state for type '%s' is already managed\n", typeid(T).name());
      std::exit(101);
    }
    states_.emplace(key, std::move(value));
  }

  // The registered state of type T, or null.
  template <class T>
  std::shared_ptr<T> try_get() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace shell
