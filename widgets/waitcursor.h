#pragma once

// Shows the wait cursor for as long as the object lives, over every window
// of the program; nested ones stack.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
