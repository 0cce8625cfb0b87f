# The two set-up commands: `make demo` runs the main job on the built-in sample device,
# `make test` installs what is missing, builds everything and runs every test.
.PHONY: all setup test demo host clean

all: host

setup:
	@scripts/setup

host: setup
	cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/host -j $$(nproc)

test: setup
	scripts/run-tests

demo: host
	scripts/demo

clean:
	rm -rf build demo-device demo-device-screens
