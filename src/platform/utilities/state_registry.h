#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace platform {

// The managed states: one value per type, found by its type, living as long
// as the registry. Registering a second value of a type is a programming
// error and stops the process.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> value)
    {
        auto [it, inserted] = m_states.try_emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            std::fprintf(stderr, "state for type '%s' is already being managed\n", typeid(T).name());
            std::abort();
        }
    }

    template <class T>
    T& get() const
    {
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end()) {
            std::fprintf(stderr, "state for type '%s' is not managed\n", typeid(T).name());
            std::abort();
        }
        return *static_cast<T*>(it->second.get());
    }

    template <class T>
    bool has() const { return m_states.contains(std::type_index(typeid(T))); }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace platform
