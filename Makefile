# Every target sets up what it needs first (packages, CMake), so a fresh machine needs nothing else.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)

.PHONY: demo test tsan bench format clean

demo:
	scripts/setup release
	cmake --build build/release -j $(JOBS) --target vorla_demo
	build/release/examples/vorla_demo $(ARGS)

test:
	scripts/setup asan
	cmake --build build/asan -j $(JOBS)
	cd build/asan && $(CTEST)

tsan:
	scripts/setup tsan
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && $(CTEST)

bench:
	scripts/setup release
	cmake --build build/release -j $(JOBS)
	cd build/release && for b in bench/vorla_bench_*; do [ -x "$$b" ] && "$$b"; done; true

format:
	find platform records service documents liveness resources tests bench examples \
	  -name '*.h' -o -name '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build
