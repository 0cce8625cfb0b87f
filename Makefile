# The two set-up commands: `make demo` runs the main job on the built-in sample device and
# needs only the host build's packages; `make test` installs what is missing, builds
# everything and runs every test. `make check` is the quick loop: the host build's tests only.
# `make dist` writes the release archives into dist/.
.PHONY: all setup setup-host test check demo host bench dist clean

all: host

setup-host:
	@scripts/setup host

setup:
	@scripts/setup all

host: setup-host
	scripts/configure host
	cmake --build build/host -j $$(nproc)

test: setup
	scripts/run-tests

check: setup-host
	scripts/run-tests host

demo: host
	scripts/demo

# Speed and memory figures against their physical references (not part of `make test`).
bench: setup-host
	scripts/configure bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench --target zorv_bench -j $$(nproc)
	build/bench/bin/zorv_bench build/bench/work

# The Debian package and the two Windows zips, from the host and Windows builds.
dist: setup
	scripts/configure host
	cmake --build build/host -j $$(nproc)
	scripts/configure win
	cmake --build build/win -j $$(nproc)
	scripts/dist build/host build/win dist

clean:
	rm -rf build dist demo-device demo-device-screens
