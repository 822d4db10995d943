# The folders of src/ include one another only downwards (tests/check_layers.sh).
add_test(NAME Layers.EveryFolderIncludesOnlyFoldersBelowIt
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.sh ${PROJECT_SOURCE_DIR}/src)
set_tests_properties(Layers.EveryFolderIncludesOnlyFoldersBelowIt PROPERTIES LABELS layers)
