# SPDX-License-Identifier: MIT
# bash completion for quavora-cli. The options are read from the program's
# own --help, so that they stay those of the installed version.

_quavora_cli() {
    local cur prev words cword
    _init_completion || return

    # The command word (copy, info) when one was given.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            copy | info) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --root)
            _filedir -d
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        --map)
            COMPREPLY=($(compgen -W "$(printf '%s= ' {1..16})" -- "$cur"))
            compopt -o nospace
            return
            ;;
        --ignore)
            COMPREPLY=($(compgen -W "{1..16}" -- "$cur"))
            return
            ;;
        --to)
            COMPREPLY=($(compgen -W "0 1" -- "$cur"))
            return
            ;;
        -j | --jobs)
            COMPREPLY=($(compgen -W "$(seq 1 "$(getconf _NPROCESSORS_ONLN)")" -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_parse_help "$1" "${command:+$command }--help")" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    if [[ -z $command && $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "copy info" -- "$cur"))
    fi
    # The names the walk of -r takes (.mid, .midi, .kar, .rmi, .smf in any case),
    # and folders to reach them.
    _filedir '@([mM][iI][dD]|[mM][iI][dD][iI]|[kK][aA][rR]|[rR][mM][iI]|[sS][mM][fF])'
} &&
    complete -F _quavora_cli quavora-cli
