# Puts the compiled message catalogues of po/ into a package tree, as
# resources/<lang>/LC_MESSAGES/install.mo, the folder the installer binds its text
# domain to. Needs QVX_LANGUAGES and QVX_CATALOGUE_DIR from po/CMakeLists.txt.
function(qvx_add_catalogues tree_target tree_dir)
  set(copies)
  foreach(lang IN LISTS QVX_LANGUAGES)
    set(dest ${tree_dir}/resources/${lang}/LC_MESSAGES)
    list(APPEND copies
         COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
         COMMAND ${CMAKE_COMMAND} -E copy_if_different
                 ${QVX_CATALOGUE_DIR}/${lang}/LC_MESSAGES/install.mo ${dest}/install.mo)
  endforeach()
  # Part of the tree's own target, so that whatever depends on the tree gets them.
  add_custom_command(TARGET ${tree_target} POST_BUILD ${copies} VERBATIM)
  add_dependencies(${tree_target} translations)
endfunction()
