# data/changelog is the one place that names the program's versions. It is written in Debian's
# changelog format, so that the package ships it as it is; its newest entry gives the project's
# version, and each entry becomes a <release> of the AppStream metadata.
#
# Sets KLW_CHANGELOG (the file), KLW_CHANGELOG_VERSION and KLW_CHANGELOG_DATE (the newest
# entry's version and its date as YYYY-MM-DD) and KLW_APPSTREAM_RELEASES (the <release>
# elements, newest first).
function(klw_read_changelog)
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/data/changelog)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} rest)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(newest)
    set(releases)
    # An entry: "package (version) distribution; urgency=...", a blank line, the changes as
    # "  * " items with lines continued by four blanks, a blank line, and the trailer
    # " -- name <address>  Wed, 16 Dec 2026 12:00:00 +0000" (Debian Policy, section 4.4).
    while(rest MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^)]+)\\)[^\n]*\n")
        set(version ${CMAKE_MATCH_1})
        string(LENGTH "${CMAKE_MATCH_0}" header)
        string(FIND "${rest}" "\n -- " trailer)
        if(trailer EQUAL -1)
            message(FATAL_ERROR "${file}: the entry for ${version} has no trailer line")
        endif()
        math(EXPR length "${trailer} - ${header}")
        string(SUBSTRING "${rest}" ${header} ${length} changes)
        string(SUBSTRING "${rest}" ${trailer} -1 rest)
        if(NOT rest MATCHES "^\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) [^\n]*\n*")
            message(FATAL_ERROR "${file}: the trailer of ${version} has no date")
        endif()
        set(year ${CMAKE_MATCH_3})
        list(FIND months ${CMAKE_MATCH_2} month)
        math(EXPR month "${month} + 1")
        math(EXPR day "${CMAKE_MATCH_1}")
        string(LENGTH "${CMAKE_MATCH_0}" trailerLength)
        string(SUBSTRING "${rest}" ${trailerLength} -1 rest)
        if(month LESS 10)
            set(month 0${month})
        endif()
        if(day LESS 10)
            set(day 0${day})
        endif()

        string(REPLACE "&" "&amp;" changes "${changes}")
        string(REPLACE "<" "&lt;" changes "${changes}")
        string(REPLACE ">" "&gt;" changes "${changes}")
        string(REGEX REPLACE "\n    +" " " changes "${changes}")
        string(REGEX REPLACE "\n  \\* ([^\n]*)" "\n          <li>\\1</li>" changes "${changes}")
        string(STRIP "${changes}" changes)
        string(APPEND releases
            "    <release version=\"${version}\" date=\"${year}-${month}-${day}\">\n"
            "      <description>\n"
            "        <ul>\n"
            "          ${changes}\n"
            "        </ul>\n"
            "      </description>\n"
            "    </release>\n")
        if(NOT newest)
            set(newest ${version})
            set(newestDate ${year}-${month}-${day})
        endif()
    endwhile()
    if(NOT newest OR NOT rest STREQUAL "")
        message(FATAL_ERROR "${file}: not in Debian's changelog format from: ${rest}")
    endif()
    string(STRIP "${releases}" releases)
    set(KLW_CHANGELOG ${file} PARENT_SCOPE)
    set(KLW_CHANGELOG_VERSION ${newest} PARENT_SCOPE)
    set(KLW_CHANGELOG_DATE ${newestDate} PARENT_SCOPE)
    set(KLW_APPSTREAM_RELEASES "${releases}" PARENT_SCOPE)
endfunction()

klw_read_changelog()
