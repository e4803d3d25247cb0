# What the source checks share (included by them, beside their own check_sources(<folder> <out>)):
# the self-test that plants each form a check must catch, and the run over the sources.

# Each form, put alone in a source of its own (<scratch>/<name>-<n>/cmd/probe/probe.cpp), must be
# caught; the clean source, of the forms the check must let by, must pass.
function(probe_source_check scratch name clean)
  set(n 0)
  set(missed "")
  foreach(form IN LISTS ARGN)
    math(EXPR n "${n} + 1")
    set(dir ${scratch}/${name}-${n})
    file(REMOVE_RECURSE ${dir})
    file(WRITE ${dir}/cmd/probe/probe.cpp "void f() {\n    auto v = ${form};\n}\n")
    check_sources(${dir} bad)
    if(NOT bad)
      list(APPEND missed "${form}")
    endif()
    file(REMOVE_RECURSE ${dir})
  endforeach()
  set(dir ${scratch}/${name}-clean)
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/cmd/probe/probe.cpp "${clean}")
  check_sources(${dir} clean_bad)
  file(REMOVE_RECURSE ${dir})
  if(missed OR clean_bad)
    list(JOIN missed "\n  " m)
    message(FATAL_ERROR "not caught:\n  ${m}\nflagged though clean: ${clean_bad}")
  endif()
endfunction()

# The check over the sources: fails with every finding.
function(run_source_check src)
  check_sources(${src} bad)
  if(bad)
    list(JOIN bad "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
