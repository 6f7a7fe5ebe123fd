echo ran
echo a ;;
