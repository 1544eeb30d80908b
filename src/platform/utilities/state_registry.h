#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "platform/utilities/console.h"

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
            print_error_line(std::string("state for type '") + typeid(T).name() + "' is already being managed");
            std::abort();
        }
    }

    template <class T>
    T& get() const
    {
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end()) {
            print_error_line(std::string("state for type '") + typeid(T).name() + "' is not managed");
            std::abort();
        }
        return *static_cast<T*>(it->second.get());
    }

    template <class T>
    bool has() const
    {
        return m_states.contains(std::type_index(typeid(T)));
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
};

} // namespace platform
