# The two set-up commands: `make demo` and `make test` (see README.md).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test build build-test build-release deps clean

deps:
	@bash tools/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DWM_TESTS=OFF
	cmake --build build -j $(JOBS)

demo: build
	./build/wintermoot -ui examples/hello.ks

build-test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWM_SANITIZE=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
	cmake --build build-test -j $(JOBS)

# The build users run (the flags of build/), with the tests: its own folder,
# so that `make demo` stays quick.
build-release: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWM_TESTS=ON
	cmake --build build-release -j $(JOBS)

# The whole suite on the sanitizer build and on the release build; both run
# even when the first fails.
test: build-test build-release
	@status=0; \
	(cd build-test && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)) || status=1; \
	(cd build-release && ctest --output-on-failure -j $(JOBS)) || status=1; \
	exit $$status

clean:
	rm -rf build build-test build-release
