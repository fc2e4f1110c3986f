# fish completion for kestrova

set -l commands render preview probe ipc status cancel clean

complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a render -d 'Restore whole videos'
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a preview -d 'Render the three-second before/after pair'
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a probe -d "Print a video's facts as JSON"
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a ipc -d 'Answer commands as JSON lines'
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a status -d 'Show how far a cluster render got'
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a cancel -d "Cancel a cluster render's jobs"
complete -c kestrova -f -n "not __fish_seen_subcommand_from $commands" -a clean -d 'Remove what stopped renders keep'
complete -c kestrova -n "not __fish_seen_subcommand_from $commands" -F
complete -c kestrova -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c kestrova -n "not __fish_seen_subcommand_from $commands" -l automation -d "Let WebKit's WebDriver drive the window"
complete -c kestrova -s h -l help -d 'Print the help'

# Restoring: render and preview
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -x -l preset -a 'vhs lowres anime fps60' -d 'Restoration preset'
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -x -l scale -a '2 4' -d 'Enlargement'
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -x -l fps -a '60 2x 120' -d 'Motion smoothing target'
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -l deinterlace -d 'Deinterlace the source'
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -l no-deinterlace -d "Don't deinterlace the source"
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -l no-ivtc -d 'Deinterlace film on tape frame by frame too'
complete -c kestrova -n "__fish_seen_subcommand_from render preview" -l no-reuse -d 'Restore every frame, held pictures too'
complete -c kestrova -n "__fish_seen_subcommand_from render preview status" -l json -d 'Print JSON'
complete -c kestrova -n "__fish_seen_subcommand_from preview" -x -l at -d 'Start of the three seconds, in seconds'

# Whole videos: render
complete -c kestrova -n "__fish_seen_subcommand_from render" -l no-resume -d 'Start afresh'
complete -c kestrova -n "__fish_seen_subcommand_from render" -x -l segment-frames -d 'Frames per segment'
complete -c kestrova -n "__fish_seen_subcommand_from render" -r -F -l output -d 'Export folder (ending in /) or output file'
complete -c kestrova -n "__fish_seen_subcommand_from render" -x -l cluster -a slurm -d 'Render on a cluster'
complete -c kestrova -n "__fish_seen_subcommand_from render" -x -l partition -d "The cluster's partition"
complete -c kestrova -n "__fish_seen_subcommand_from render" -r -F -l work-dir -d 'Folder every node shares'
complete -c kestrova -n "__fish_seen_subcommand_from render" -l detach -d 'Print the job ids and return'
