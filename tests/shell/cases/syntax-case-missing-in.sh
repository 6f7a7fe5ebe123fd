echo ran
case x esac
