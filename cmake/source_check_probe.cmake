# What the source checks share (included by them, beside their own check_sources(<folder> <out>)):
# the scan of the sources for named forms, the self-test that plants each form a check must
# catch, and the run over the sources.

# Each form of <names> found in a source below <src>, as "<file>:<name>" in <out>. The check
# names its forms' patterns pattern_<name>, and may set `allowed` ("<file>:*" or "<file>:<name>"
# where a form may stand), `skip_files` (a pattern of files not read) and `header_names` (the
# only forms looked for in headers; all when unset).
function(find_forms src names out)
  set(_find_hits "")
  file(GLOB_RECURSE _find_files RELATIVE ${src} ${src}/*.cpp ${src}/*.hpp)
  foreach(_find_f IN LISTS _find_files)
    if(skip_files AND _find_f MATCHES "${skip_files}")
      continue()
    endif()
    file(READ ${src}/${_find_f} _find_text)
    foreach(_find_name IN LISTS names)
      if("${_find_f}:*" IN_LIST allowed OR "${_find_f}:${_find_name}" IN_LIST allowed)
        continue()
      endif()
      if(DEFINED header_names AND _find_f MATCHES "[.]hpp$" AND NOT _find_name IN_LIST header_names)
        continue()
      endif()
      if(_find_text MATCHES "${pattern_${_find_name}}")
        list(APPEND _find_hits "${_find_f}:${_find_name}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${_find_hits}" PARENT_SCOPE)
endfunction()

# Each form, put alone in a file of its own (<scratch>/<name>-<n>/cmd/probe/<file>), must be
# caught; <out> gets the forms that were not.
function(plant_each_form scratch name file out)
  set(_plant_n 0)
  set(_plant_missed "")
  foreach(_plant_form IN LISTS ARGN)
    math(EXPR _plant_n "${_plant_n} + 1")
    set(_plant_dir ${scratch}/${name}-${_plant_n})
    file(REMOVE_RECURSE ${_plant_dir})
    file(WRITE ${_plant_dir}/cmd/probe/${file} "inline void f() {\n    auto v = ${_plant_form};\n}\n")
    check_sources(${_plant_dir} _plant_bad)
    if(NOT _plant_bad)
      list(APPEND _plant_missed "${_plant_form} (${file})")
    endif()
    file(REMOVE_RECURSE ${_plant_dir})
  endforeach()
  set(${out} "${_plant_missed}" PARENT_SCOPE)
endfunction()

# Each form, planted alone in a source, must be caught; the clean source, of the forms the check
# must let by, must pass. Forms after HEADERS must be caught in a header too.
function(probe_source_check scratch name clean)
  # Locals are prefixed: the check's own check_sources sees this function's variables.
  set(_probe_all ${ARGN})
  set(_probe_headers "")
  list(FIND _probe_all HEADERS _probe_at)
  if(_probe_at GREATER -1)
    list(SUBLIST _probe_all ${_probe_at} -1 _probe_headers)
    list(POP_FRONT _probe_headers)
    list(REMOVE_ITEM _probe_all HEADERS)
  endif()
  plant_each_form(${scratch} ${name} probe.cpp _probe_missed ${_probe_all})
  plant_each_form(${scratch} ${name}-h probe.hpp _probe_missed_h ${_probe_headers})
  list(APPEND _probe_missed ${_probe_missed_h})
  set(_probe_dir ${scratch}/${name}-clean)
  file(REMOVE_RECURSE ${_probe_dir})
  file(WRITE ${_probe_dir}/cmd/probe/probe.cpp "${clean}")
  check_sources(${_probe_dir} _probe_clean_bad)
  file(REMOVE_RECURSE ${_probe_dir})
  if(_probe_missed OR _probe_clean_bad)
    list(JOIN _probe_missed "\n  " _probe_m)
    message(FATAL_ERROR "not caught:\n  ${_probe_m}\nflagged though clean: ${_probe_clean_bad}")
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
