# Sourced by the build scripts: new build trees use Ninja where it is
# installed. It compiles a target's files while the libraries the target
# links are still being built, where make waits for each library first: on
# two cores that is a third of the build's wall time. A tree configured
# before keeps its generator; CMAKE_GENERATOR, when set, is kept.
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
  export CMAKE_GENERATOR=Ninja
fi
