// SPDX-License-Identifier: MIT
// ThreadOptions: what a fork or join is told of the threads it may spread its work over.
#pragma once

namespace parcelon {

class WorkerPool;

// Given to a fork or join when it is made. With no pool (the default) every call runs on the
// calling thread alone and nothing starts a thread; with one, a call large enough splits its work
// over the pool's threads, and the results are the same bytes. The pool is borrowed: the caller
// owns it, it must outlive the object, and one caller at a time runs work on it.
struct ThreadOptions {
    WorkerPool* pool = nullptr;
};

}  // namespace parcelon
