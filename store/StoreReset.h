// The tests' way to drop the store's process-wide instances between cases.
#pragma once

#include <functional>

// Tests only: each store module registers, once, how to drop its process-wide instance;
// ResetStoreForTests runs them all (each finishes its module's pending work), so the next
// getter loads afresh from the database in the current working folder.
void RegisterStoreResetForTests(std::function<void()> reset);
void ResetStoreForTests();
