# Copies the language files and help pages of the source tree to DEST, the
# build tree's share/gleaner (run at every build; unchanged files are skipped).
file(MAKE_DIRECTORY ${DEST})
file(GLOB languages ${SOURCE_DIR}/i18n/languages/*.lng ${SOURCE_DIR}/i18n/languages/*.LNG)
if(languages)
  file(COPY ${languages} DESTINATION ${DEST})
endif()
if(IS_DIRECTORY ${SOURCE_DIR}/help/pages)
  file(COPY ${SOURCE_DIR}/help/pages/ DESTINATION ${DEST}/help)
endif()
