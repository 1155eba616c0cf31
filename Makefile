# Every target sets up what it needs first (packages, CMake), so a fresh machine needs nothing else.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)
# cmake --build runs make again below this one; its "Entering directory" lines are only noise.
MAKEFLAGS += --no-print-directory

.PHONY: demo test tsan bench fuzz format clean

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

# Each fuzz target in tests/fuzz runs FUZZ_SECONDS under libFuzzer (clang, AddressSanitizer and
# UBSan), starting from its seeds; findings land in build/fuzz/findings/<target>/. Keep one by
# copying it to tests/fuzz/reproducers/<target>/: the tests replay it from then on.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = records base64 url exchange_log multipart image scanner_geometry reply_secrets request_address text_layout
fuzz:
	scripts/setup release >/dev/null
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVORLA_SANITIZE=address,undefined -DVORLA_FUZZ=ON -DBUILD_TESTING=OFF -DVORLA_WERROR=ON \
	  $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >build/setup-fuzz.log
	cmake --build build/fuzz -j $(JOBS) --target $(addprefix vorla_fuzz_,$(FUZZ_TARGETS))
	set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/findings/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  OPENCV_FOR_THREADS_NUM=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    build/fuzz/tests/fuzz/vorla_fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/$$t/ \
	    build/fuzz/corpus/$$t tests/fuzz/corpus/$$t $$(ls -d tests/fuzz/reproducers/$$t 2>/dev/null); \
	done

format:
	find platform records service documents liveness resources tests bench examples \
	  -name '*.h' -o -name '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build
