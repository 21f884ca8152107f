#pragma once

namespace rindel::ui {

// Deletes a child widget when this member goes. QWidget deletes its children only
// after the window's members have been destroyed, too late for a child that reads
// one of them (a grid over the window's table); declared after that member, this
// takes the child first.
template <typename Widget> class ChildDeleter {
public:
    explicit ChildDeleter(Widget*& child) : m_child(child) {}
    ~ChildDeleter() {
        delete m_child;
        m_child = nullptr;
    }
    ChildDeleter(const ChildDeleter&) = delete;
    ChildDeleter& operator=(const ChildDeleter&) = delete;

private:
    Widget*& m_child;
};

} // namespace rindel::ui
